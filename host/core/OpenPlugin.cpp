/*
 * Picks the host class for a plug-in path: CLAP first, then LV2, and VST 2.4 for whatever is left,
 * so a path that names nothing is reported by PluginHost's constructor.
 */
#include <memory>
#include <string>

#include "ClapPluginHost.h"
#include "HostError.h"
#include "HostedPlugin.h"
#include "Lv2PluginHost.h"
#include "PluginHost.h"

std::unique_ptr<HostedPlugin> OpenPlugin(const std::string& path, double sampleRate, int32_t blockSize)
{
  if (IsClapPath(path))
    return std::make_unique<ClapPluginHost>(path, sampleRate, blockSize);
  Lv2Target lv2;
  if (ParseLv2Target(path, lv2))
  {
#ifdef ORBISYN_LV2_HOST
    return std::make_unique<Lv2PluginHost>(path, sampleRate, blockSize);
#else
    throw HostError(path + ": LV2 plug-ins are hosted in the Linux build only");
#endif
  }
  return std::make_unique<PluginHost>(path, sampleRate, blockSize);
}
