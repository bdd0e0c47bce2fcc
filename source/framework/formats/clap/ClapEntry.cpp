// The CLAP module's entry: clap_entry, its plug-in factory and the one
// plug-in it makes.

#include <cstring>
#include <memory>

#include "Orbisyn.h"

using framework::IPlugClap;
using framework::RecursiveLock;
using framework::ScopedLock;

namespace
{
// Instances are created one at a time. The lock is made on the first call and
// goes away when the library is unloaded.
RecursiveLock& CreationLock()
{
  static RecursiveLock lock;
  return lock;
}

const clap_plugin_descriptor_t* OrbisynDescriptor()
{
  return IPlugClap::Descriptor(Orbisyn::Identity());
}

uint32_t CLAP_ABI GetPluginCount(const clap_plugin_factory_t*)
{
  return 1;
}

const clap_plugin_descriptor_t* CLAP_ABI GetPluginDescriptor(const clap_plugin_factory_t*, uint32_t index)
{
  return index == 0 ? OrbisynDescriptor() : nullptr;
}

const clap_plugin_t* CLAP_ABI CreatePlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
{
  if (!host || !id || !clap_version_is_compatible(host->clap_version) ||
      std::strncmp(id, OrbisynDescriptor()->id, CLAP_NAME_SIZE) != 0)
    return nullptr;
  ScopedLock lock(CreationLock());
  try
  {
    auto plug = std::make_unique<Orbisyn>(host);
    plug->FillFreePresets("Empty", Orbisyn::kNumPresets);
    // From here the host owns the instance and ends it with destroy.
    return plug.release()->Plugin();
  }
  catch (...)
  {
    return nullptr; // the host sees a plug-in that could not be created
  }
}

const clap_plugin_factory_t kFactory = {&GetPluginCount, &GetPluginDescriptor, &CreatePlugin};

// The module keeps no state of its own, so init and deinit may come any
// number of times, in pairs.
bool CLAP_ABI EntryInit(const char*)
{
  return true;
}

void CLAP_ABI EntryDeinit() {}

const void* CLAP_ABI EntryGetFactory(const char* id)
{
  return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, &EntryInit, &EntryDeinit,
                                                               &EntryGetFactory};
