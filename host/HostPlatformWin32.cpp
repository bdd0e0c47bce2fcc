#include "HostPlatform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <vector>

const char* const kDefaultPluginFile = "Orbisyn.dll";

std::string ExecutableDirectory()
{
  // Long paths are allowed; the buffer grows until the whole path fits.
  std::vector<wchar_t> path(MAX_PATH);
  for (;;)
  {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      return {};
    if (n < path.size())
    {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768)
      return {};
    path.resize(path.size() * 2);
  }
  const std::wstring wide(path.begin(), path.end());
  const size_t separator = wide.find_last_of(L"\\/");
  if (separator == std::wstring::npos)
    return {};
  const std::wstring directory = wide.substr(0, separator);
  // The host works in UTF-8 throughout.
  const int size = WideCharToMultiByte(CP_UTF8, 0, directory.data(), static_cast<int>(directory.size()), nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0)
    return {};
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, directory.data(), static_cast<int>(directory.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

std::string JoinPath(const std::string& directory, const std::string& file)
{
  return directory.empty() ? file : directory + "\\" + file;
}

size_t FileNameStart(const std::string& path)
{
  const size_t separator = path.find_last_of("/\\");
  // A drive's current folder, as in C:name, ends at the colon.
  if (separator == std::string::npos)
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
  return separator + 1;
}

long ProcessId()
{
  return static_cast<long>(GetCurrentProcessId());
}

PathKind KindOfPath(const std::string& path)
{
  // Devices such as NUL have no attributes to stat; their handle says what they are.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return PathKind::kMissing;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  const bool folder = disk && GetFileInformationByHandle(file, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(file);
  return disk && !folder ? PathKind::kRegular : PathKind::kOther;
}

std::string LinkTarget(const std::string& path)
{
  // Links are rare on Windows and need rights to make; the path is taken as it is.
  return path;
}

NewFile CreateNewFile(const std::string& path, const std::string* permissionsOf, int& error)
{
  // Windows files carry a read-only flag, no mode bits; a replaced file's
  // attributes travel with the rename.
  (void)permissionsOf;
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0)
  {
    error = errno;
    return error == EEXIST ? NewFile::kExists : NewFile::kFailed;
  }
  _close(fd);
  return NewFile::kCreated;
}

int RenameOver(const std::string& from, const std::string& to)
{
  // rename refuses an existing target on Windows.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    return 0;
  switch (GetLastError())
  {
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
    return EACCES;
  case ERROR_PATH_NOT_FOUND:
  case ERROR_FILE_NOT_FOUND:
    return ENOENT;
  default:
    return EIO;
  }
}

bool IsTerminal(std::FILE* stream)
{
  return _isatty(_fileno(stream)) != 0;
}

void UseBinaryStandardStreams()
{
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}
