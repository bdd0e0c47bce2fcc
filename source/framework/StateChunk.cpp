/*
 * Appends integers, doubles and raw bytes to one byte vector and reads them back by position,
 * building values with shifts so the stored order does not depend on the machine's own. A reader
 * passes each returned position to the next call; since a position of -1 fails again, a chain of
 * reads needs only one check at its end.
 */
#include "StateChunk.h"

#include <cstring>

namespace framework
{

void StateChunk::PutBytes(const void* data, size_t size)
{
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

void StateChunk::Assign(const void* data, size_t size)
{
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.assign(p, p + size);
}

void StateChunk::PutInt32(int32_t v)
{
  const auto u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24)};
  PutBytes(b, sizeof b);
}

void StateChunk::PutDouble(double v)
{
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i)
    b[i] = static_cast<uint8_t>(u >> (8 * i));
  PutBytes(b, sizeof b);
}

int64_t StateChunk::GetInt32(int32_t& v, int64_t pos) const
{
  // Subtracting from the size cannot overflow, while pos + 4 could. With 10 bytes, position 6
  // passes and 7 fails.
  if (pos < 0 || Size() - pos < 4)
    return -1;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i)
    u |= static_cast<uint32_t>(bytes[static_cast<size_t>(pos) + i]) << (8 * i);
  v = static_cast<int32_t>(u);
  return pos + 4;
}

int64_t StateChunk::GetDouble(double& v, int64_t pos) const
{
  if (pos < 0 || Size() - pos < 8)
    return -1;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i)
    u |= static_cast<uint64_t>(bytes[static_cast<size_t>(pos) + i]) << (8 * i);
  std::memcpy(&v, &u, sizeof v);
  return pos + 8;
}

int64_t StateChunk::GetByte(uint8_t& v, int64_t pos) const
{
  if (pos < 0 || pos >= Size())
    return -1;
  v = bytes[static_cast<size_t>(pos)];
  return pos + 1;
}

} // namespace framework
