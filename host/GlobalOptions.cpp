#include <climits>
#include <string>
#include <unistd.h>

#include "Commands.h"

GlobalOptions& Globals()
{
  static GlobalOptions options;
  return options;
}

std::string PluginPathFromOptions()
{
  if (!Globals().pluginPath.empty())
    return Globals().pluginPath;

  // The build puts the plug-in beside the host, so the default needs no install.
  char exe[PATH_MAX + 1] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
  if (n <= 0)
    return "Orbisyn.so";
  std::string dir(exe, static_cast<size_t>(n));
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  return dir + "/Orbisyn.so";
}
