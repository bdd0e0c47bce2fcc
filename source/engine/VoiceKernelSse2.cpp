// The lane kernel for any x86-64 CPU: two lanes in one 128-bit SSE2 register.
#define ORBISYN_KERNEL_NAME RenderSpanSse2
#include "engine/VoiceKernel.inl"
