#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace framework
{

// A growable byte buffer for states and chunks. Values are appended and read as
// little-endian integers and doubles. A read is given a byte position and
// answers the next position, or -1 when the bytes are not there; positions are
// computed in 64 bits, so no length read from a chunk can wrap them.
class StateChunk
{
public:
  void Clear() { bytes.clear(); }
  int64_t Size() const { return static_cast<int64_t>(bytes.size()); }
  const uint8_t* Data() const { return bytes.data(); }
  uint8_t* Data() { return bytes.data(); }

  void PutBytes(const void* data, size_t size);
  void PutInt32(int32_t v);
  void PutDouble(double v);
  void PutByte(uint8_t v) { bytes.push_back(v); }
  void Assign(const void* data, size_t size);
  void Swap(StateChunk& other) noexcept { bytes.swap(other.bytes); }

  // Each returns the position after the value read, or -1 (and leaves the
  // output alone) when fewer bytes than needed remain or pos is negative.
  int64_t GetInt32(int32_t& v, int64_t pos) const;
  int64_t GetDouble(double& v, int64_t pos) const;
  int64_t GetByte(uint8_t& v, int64_t pos) const;
  // Reads up to count doubles from pos, handing each to take(index, value);
  // where the bytes end, the value not there is handed over as 0 and the
  // reading stops. The position after the last, or -1.
  template <typename Take> int64_t GetDoubles(int64_t pos, size_t count, Take take) const
  {
    for (size_t i = 0; i < count && pos >= 0; ++i)
    {
      double v = 0.0; // stays 0 where the chunk ends
      pos = GetDouble(v, pos);
      take(i, v);
    }
    return pos;
  }

  bool operator==(const StateChunk& other) const { return bytes == other.bytes; }

private:
  std::vector<uint8_t> bytes;
};

} // namespace framework
