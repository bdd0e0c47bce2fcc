#include "engine/CpuFeatures.h"

#include <cpuid.h>

#include <cstdint>

namespace engine
{

namespace
{
// The enabled-state mask of the extended registers (XCR0). Read with the raw
// instruction so that no target flag is needed for it.
uint64_t ReadXcr0()
{
  uint32_t lo = 0;
  uint32_t hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}
} // namespace

bool CpuHasAvx2()
{
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    return false;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  if (!osxsave || !avx)
    return false;
  // SSE (bit 1) and AVX (bit 2) state saved by the system.
  if ((ReadXcr0() & 0x6) != 0x6)
    return false;
  if (__get_cpuid_max(0, nullptr) < 7)
    return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & (1u << 5)) != 0;
}

bool CpuHasAvx512()
{
  if (!CpuHasAvx2())
    return false;
  // Opmask (bit 5) and the upper halves and upper sixteen of the 512-bit
  // registers (bits 6 and 7), besides SSE and AVX.
  if ((ReadXcr0() & 0xe6) != 0xe6)
    return false;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const unsigned int foundation = 1u << 16, doubleword = 1u << 17, vectorLength = 1u << 31;
  return (ebx & (foundation | doubleword | vectorLength)) == (foundation | doubleword | vectorLength);
}

} // namespace engine
