// The lane kernel for CPUs with AVX2 (built with -mavx2, chosen at run time):
// four lanes in one 256-bit register.
#define ORBISYN_KERNEL_NAME RenderSpanAvx2
#include "engine/VoiceKernel.inl"
