#include "HostPlatform.h"

#include <climits>
#include <unistd.h>

const char* const kDefaultPluginFile = "Orbisyn.so";

std::string ExecutableDirectory()
{
  char exe[PATH_MAX + 1] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
  if (n <= 0)
    return {};
  const std::string path(exe, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string JoinPath(const std::string& directory, const std::string& file)
{
  return directory.empty() ? file : directory + "/" + file;
}

bool IsTerminal(std::FILE* stream)
{
  return isatty(fileno(stream)) != 0;
}

void UseBinaryStandardStreams() {}
