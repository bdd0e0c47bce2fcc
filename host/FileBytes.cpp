#include "FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "HostError.h"
#include "HostPlatform.h"

namespace
{

std::string Mebibytes(uint64_t bytes)
{
  return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

bool ReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error)
{
  std::FILE* f = OpenFile(path, "rb");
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
  std::FILE* f = OpenFile(output.WritePath(), "wb");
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
  const PathKind kind = KindOfPath(path);
  if (kind == PathKind::kOther)
    return;
  const bool exists = kind == PathKind::kRegular;
  // Through a symbolic link the file it names is replaced, not the link; a
  // link that names no file yet gets it made, as a shell's > makes it.
  path = LinkTarget(path);

  // Beside the target, so that the rename stays on one file system; hidden,
  // so that a listing in the middle of a long render does not show it; the
  // name shortened so that the longest allowed one still has room.
  const size_t nameStart = FileNameStart(path);
  const std::string dir = path.substr(0, nameStart);
  const std::string base = path.substr(nameStart);
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    const std::string candidate =
        dir + "." + base.substr(0, 200) + "." + std::to_string(ProcessId()) + "." + std::to_string(attempt) + ".tmp";
    // A replaced file keeps its permissions; a new one gets the usual ones.
    int error = 0;
    const NewFile made = CreateNewFile(candidate, exists ? &path : nullptr, error);
    if (made == NewFile::kCreated)
    {
      writePath = candidate;
      pending = true;
      interruptTicket = ListForInterrupt(writePath);
      return;
    }
    if (made == NewFile::kFailed)
      throw HostError(path + ": " + std::strerror(error));
  }
  throw HostError(path + ": no temporary file could be created beside it");
}

ReplacedOnCommit::~ReplacedOnCommit()
{
  // Removed before it leaves the interrupt list, so that no moment is left
  // in which an interrupt would keep it.
  if (pending)
    RemoveFile(writePath);
  UnlistForInterrupt(interruptTicket);
}

void ReplacedOnCommit::Commit()
{
  if (!pending)
    return;
  if (const int error = RenameOver(writePath, path))
    throw HostError(path + ": " + std::strerror(error));
  pending = false;
  UnlistForInterrupt(std::exchange(interruptTicket, -1));
}

void RefuseOverwritingInput(const std::string& output, const std::vector<std::string>& inputs)
{
  for (const std::string& input : inputs)
    if (!input.empty() && SameFile(input, output))
      throw HostError(output + ": the output is the input file " + input + "; give another output file");
}
