#include "FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HostError.h"

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
  {
    error = std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed)
  {
    error = "read error";
    return false;
  }
  return true;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(path, bytes, error))
    throw HostError(path + ": " + error);
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    throw HostError(path + ": " + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed)
    throw HostError(path + ": write error");
}
