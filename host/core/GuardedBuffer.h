#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A buffer of exactly the size the interface gives the plug-in, with guard
// bytes of a marker before and after it. A plug-in that writes outside the
// buffer changes a marker, which Overrun and Underrun report after the call.
class GuardedBuffer
{
public:
  static constexpr size_t kGuardBytes = 64;
  static constexpr unsigned char kMarker = 0xA5;

  explicit GuardedBuffer(size_t size, unsigned char fill = 0) : bytes(size + 2 * kGuardBytes, kMarker), length(size)
  {
    std::memset(Data(), fill, size);
  }

  unsigned char* Data() { return bytes.data() + kGuardBytes; }
  char* Chars() { return reinterpret_cast<char*>(Data()); }
  size_t Size() const { return length; }

  // How far past the end the plug-in wrote: 0 when the trailing guard is intact.
  size_t Overrun() const
  {
    for (size_t i = kGuardBytes; i > 0; --i)
      if (bytes[kGuardBytes + length + i - 1] != kMarker)
        return i;
    return 0;
  }
  // How far before the start the plug-in wrote.
  size_t Underrun() const
  {
    for (size_t i = 0; i < kGuardBytes; ++i)
      if (bytes[i] != kMarker)
        return kGuardBytes - i;
    return 0;
  }
  bool Intact() const { return Overrun() == 0 && Underrun() == 0; }

private:
  std::vector<unsigned char> bytes;
  size_t length;
};
