#include "FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

namespace
{

std::string Mebibytes(uint64_t bytes)
{
  return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

bool ReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error)
{
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
  {
    error = std::strerror(errno);
    return false;
  }
  const std::string tooLarge = "larger than " + Mebibytes(maxBytes) + ", the most the host reads of such a file";
  // A regular file says its size up front; devices and pipes are read up to the limit.
  struct stat st = {};
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes)
  {
    std::fclose(f);
    error = tooLarge;
    return false;
  }
  bytes.clear();
  uint8_t buffer[65536];
  size_t n = 0;
  bool exceeded = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
  {
    if (n > maxBytes - bytes.size())
    {
      exceeded = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (exceeded)
  {
    bytes.clear();
    error = tooLarge;
    return false;
  }
  if (failed)
  {
    error = "read error";
    return false;
  }
  return true;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t maxBytes)
{
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(path, maxBytes, bytes, error))
    throw HostError(path + ": " + error);
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
  ReplacedOnCommit output(path);
  std::FILE* f = std::fopen(output.WritePath().c_str(), "wb");
  if (f == nullptr)
    throw HostError(path + ": " + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed)
    throw HostError(path + ": write error");
  output.Commit();
}

ReplacedOnCommit::ReplacedOnCommit(const std::string& target) : path(target), writePath(target)
{
  struct stat st = {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode))
    return;
  // Through a symbolic link the file it names is replaced, not the link.
  struct stat link = {};
  if (exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
  {
    if (char* resolved = realpath(target.c_str(), nullptr))
    {
      path = resolved;
      std::free(resolved);
    }
  }

  // Beside the target, so that the rename stays on one file system; hidden,
  // so that a listing in the middle of a long render does not show it; the
  // name shortened so that the longest allowed one still has room.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A replaced file keeps its permissions; a new one gets the usual ones.
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    const std::string candidate =
        dir + "." + base.substr(0, 200) + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0)
    {
      if (exists)
        fchmod(fd, mode); // open applied the umask
      close(fd);
      writePath = candidate;
      pending = true;
      return;
    }
    if (errno != EEXIST)
      throw HostError(path + ": " + std::strerror(errno));
  }
  throw HostError(path + ": no temporary file could be created beside it");
}

ReplacedOnCommit::~ReplacedOnCommit()
{
  if (pending)
    unlink(writePath.c_str());
}

void ReplacedOnCommit::Commit()
{
  if (!pending)
    return;
  if (std::rename(writePath.c_str(), path.c_str()) != 0)
    throw HostError(path + ": " + std::strerror(errno));
  pending = false;
}
