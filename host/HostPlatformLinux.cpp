/*
 * Answers the host's questions about paths, files, the process and terminals with POSIX calls and
 * /proc. Several of the functions serve the replacing of an output file: its kind is looked up, an
 * empty file is created under a new name, and that is renamed over the target, with failures
 * passed back as errno values.
 */
#include "HostPlatform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const kDefaultPluginFile = "Orbisyn.so";

std::string ExecutableDirectory()
{
  char exe[PATH_MAX + 1] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
  if (n <= 0)
    return {};
  // readlink writes no terminating zero, so the length comes from its result.
  const std::string path(exe, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string JoinPath(const std::string& directory, const std::string& file)
{
  return directory.empty() ? file : directory + "/" + file;
}

size_t FileNameStart(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

long ProcessId()
{
  return static_cast<long>(getpid());
}

PathKind KindOfPath(const std::string& path)
{
  struct stat st = {};
  // stat follows links: a link to a regular file counts as regular, a dangling one as missing.
  if (stat(path.c_str(), &st) != 0)
    return PathKind::kMissing;
  return S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

std::string LinkTarget(const std::string& path)
{
  struct stat link = {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
    return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr)
    return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

NewFile CreateNewFile(const std::string& path, const std::string* permissionsOf, int& error)
{
  struct stat st = {};
  const bool keep = permissionsOf != nullptr && stat(permissionsOf->c_str(), &st) == 0;
  const mode_t mode = keep ? (st.st_mode & 07777) : 0666;
  // O_EXCL makes check and creation one step, so a name already taken gives kExists and the caller
  // can try another.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
  {
    error = errno;
    return error == EEXIST ? NewFile::kExists : NewFile::kFailed;
  }
  if (keep)
    fchmod(fd, mode); // open applied the umask
  close(fd);
  return NewFile::kCreated;
}

int RenameOver(const std::string& from, const std::string& to)
{
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool IsTerminal(std::FILE* stream)
{
  return isatty(fileno(stream)) != 0;
}

void UseBinaryStandardStreams() {}
