#include "HostPlatform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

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

bool IsTerminal(std::FILE* stream)
{
  return _isatty(_fileno(stream)) != 0;
}

void UseBinaryStandardStreams()
{
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}
