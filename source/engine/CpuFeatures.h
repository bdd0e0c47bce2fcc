#pragma once

namespace engine
{

// Whether this CPU and the operating system run AVX2 code: the CPU reports
// AVX and AVX2, and the system saves the 256-bit registers on a thread switch.
bool CpuHasAvx2();

// Whether it runs the AVX-512 code: AVX2 as above, the foundation with the
// doubleword and vector-length parts, and the system saves the mask and the
// 512-bit registers.
bool CpuHasAvx512();

} // namespace engine
