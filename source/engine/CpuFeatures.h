#pragma once

namespace engine
{

// Whether this CPU and the operating system run AVX2 code: the CPU reports
// AVX and AVX2, and the system saves the 256-bit registers on a thread switch.
bool CpuHasAvx2();

} // namespace engine
