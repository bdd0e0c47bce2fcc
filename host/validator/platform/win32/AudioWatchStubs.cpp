// The Windows audio watch's stubs: a few bytes of x86-64 machine code per
// hooked import, and the unwind data that makes each one a frame like any
// other.

#include "AudioWatchHooks.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace audio_watch::win32
{
namespace
{
constexpr uint8_t kStubPrologBytes = 10; // the four pushes and the sub
constexpr DWORD kStubCodeBytes = 96;     // up to the jump's target address
} // namespace

// One stub, x86-64 for the Windows calling convention. On entry the stack
// is 8 past a 16-byte boundary (the return address). It saves the four
// argument registers and xmm0-xmm3, keeps the call to Note 16-byte aligned
// with its 32 bytes of shadow space, restores everything and jumps to the
// original, which returns to the plug-in directly. Of the registers only
// those a call may change anyway (rax, r10, r11, xmm4, xmm5) can differ.
// While Note runs the stub is a frame like any other, described by unwind
// data, so that a debugger, a profiler or an exception can walk through it.
void WriteStub(uint8_t* at, uint32_t index, const void* original, NoteFunction note)
{
  uint8_t* p = at;
  auto put = [&p](std::initializer_list<uint8_t> bytes)
  {
    for (uint8_t b : bytes)
      *p++ = b;
  };
  auto put64 = [&p](const void* address)
  {
    const uint64_t v = reinterpret_cast<uintptr_t>(address);
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
  };
  put({0x41, 0x51, 0x41, 0x50, 0x52, 0x51}); // push r9; push r8; push rdx; push rcx
  put({0x48, 0x83, 0xEC, 0x68});             // sub rsp, 0x68: shadow space, xmm saves, alignment
  put({0xF3, 0x0F, 0x7F, 0x44, 0x24, 0x20}); // movdqu [rsp+0x20], xmm0
  put({0xF3, 0x0F, 0x7F, 0x4C, 0x24, 0x30}); // movdqu [rsp+0x30], xmm1
  put({0xF3, 0x0F, 0x7F, 0x54, 0x24, 0x40}); // movdqu [rsp+0x40], xmm2
  put({0xF3, 0x0F, 0x7F, 0x5C, 0x24, 0x50}); // movdqu [rsp+0x50], xmm3
  put({0xB9});                               // mov ecx, index
  std::memcpy(p, &index, sizeof index);
  p += sizeof index;
  put({0x48, 0x8D, 0x54, 0x24, 0x68}); // lea rdx, [rsp+0x68]: the saved rcx, rdx, r8, r9
  put({0x48, 0xB8});                   // mov rax, Note
  put64(reinterpret_cast<const void*>(note));
  put({0xFF, 0xD0});                         // call rax
  put({0xF3, 0x0F, 0x6F, 0x44, 0x24, 0x20}); // movdqu xmm0, [rsp+0x20]
  put({0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x30}); // movdqu xmm1, [rsp+0x30]
  put({0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x40}); // movdqu xmm2, [rsp+0x40]
  put({0xF3, 0x0F, 0x6F, 0x5C, 0x24, 0x50}); // movdqu xmm3, [rsp+0x50]
  put({0x48, 0x83, 0xC4, 0x68});             // add rsp, 0x68
  put({0x59, 0x5A, 0x41, 0x58, 0x41, 0x59}); // pop rcx; pop rdx; pop r8; pop r9
  put({0xFF, 0x25, 0, 0, 0, 0});             // jmp [rip]: the epilog form unwinders know
  put64(original);
  while (p < at + kStubSize)
    *p++ = 0xCC;
}

namespace
{

// The stubs' shared unwind data: the prolog's operations, last first.
struct StubUnwind
{
  uint8_t versionAndFlags = 1;
  uint8_t prologBytes = kStubPrologBytes;
  uint8_t codeCount = 5;
  uint8_t frameRegister = 0;
  uint8_t codes[12] = {
      10, 2 | (12 << 4), // sub rsp, 0x68: a small allocation of (12 + 1) * 8 bytes
      6,  0 | (1 << 4),  // push rcx
      5,  0 | (2 << 4),  // push rdx
      4,  0 | (8 << 4),  // push r8
      2,  0 | (9 << 4),  // push r9
      0,  0,             // padding to an even count
  };
};
static_assert(sizeof(StubUnwind) == 16);

} // namespace

size_t RegionBytes(int stubs)
{
  return static_cast<size_t>(stubs) * (kStubSize + sizeof(RUNTIME_FUNCTION)) + sizeof(StubUnwind);
}

RUNTIME_FUNCTION* WriteUnwindTable(uint8_t* region, int stubs)
{
  const size_t unwindAt = static_cast<size_t>(stubs) * kStubSize;
  new (region + unwindAt) StubUnwind;
  auto* table = reinterpret_cast<RUNTIME_FUNCTION*>(region + unwindAt + sizeof(StubUnwind));
  for (int n = 0; n < stubs; ++n)
  {
    table[n].BeginAddress = static_cast<DWORD>(static_cast<size_t>(n) * kStubSize);
    table[n].EndAddress = table[n].BeginAddress + kStubCodeBytes;
    table[n].UnwindData = static_cast<DWORD>(unwindAt);
  }
  return table;
}

} // namespace audio_watch::win32
