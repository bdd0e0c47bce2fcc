// The lane kernel of four lanes in 256-bit registers, built for AVX-512 (F,
// DQ and VL), which gives it 32 registers and mask registers.
#define ORBISYN_KERNEL_NAME RenderSpanAvx512Narrow
#include "engine/VoiceKernel.inl"
