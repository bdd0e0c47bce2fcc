#include <memory>
#include <string>

#include "ClapPluginHost.h"
#include "HostedPlugin.h"
#include "PluginHost.h"

std::unique_ptr<HostedPlugin> OpenPlugin(const std::string& path, double sampleRate, int32_t blockSize)
{
  if (IsClapPath(path))
    return std::make_unique<ClapPluginHost>(path, sampleRate, blockSize);
  return std::make_unique<PluginHost>(path, sampleRate, blockSize);
}
