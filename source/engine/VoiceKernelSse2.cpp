// The lane kernel for any x86-64 CPU: four lanes as pairs of SSE2 registers.
#define ORBISYN_KERNEL_NAME RenderSpanSse2
#include "engine/VoiceKernel.inl"
