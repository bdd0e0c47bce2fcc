#pragma once

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define ORBISYN_HAS_MXCSR 1
#endif

namespace framework
{

// Denormal numbers in a decaying filter tail cost a hundred times a normal one
// on x86. The audio path flushes them to zero and hands the host its own
// floating-point mode back on return.
class ScopedFlushDenormals
{
public:
  ScopedFlushDenormals()
  {
#ifdef ORBISYN_HAS_MXCSR
    saved = _mm_getcsr();
    // Flush to zero (bit 15), denormals are zero (bit 6). Many hosts run
    // their audio threads so already; a write to the register is not free.
    const unsigned int flushing = saved | 0x8040;
    changed = flushing != saved;
    if (changed)
      _mm_setcsr(flushing);
#endif
  }
  ~ScopedFlushDenormals()
  {
#ifdef ORBISYN_HAS_MXCSR
    if (changed)
      _mm_setcsr(saved);
#endif
  }
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
  unsigned int saved = 0;
  bool changed = false;
};

} // namespace framework
