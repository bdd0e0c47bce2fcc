// The library's entry points: the host calls VSTPluginMain (or main, its old
// name) once for every instance it creates.

#include <memory>

#include "Orbisyn.h"

#if defined(_WIN32)
#define ORBISYN_EXPORT extern "C" __declspec(dllexport)
#else
#define ORBISYN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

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
} // namespace

ORBISYN_EXPORT vst::AEffect* VSTPluginMain(vst::HostCallback host)
{
  ScopedLock lock(CreationLock());
  std::unique_ptr<Orbisyn> plug;
  try
  {
    plug = std::make_unique<Orbisyn>(host);
    plug->FillFreePresets("Empty", Orbisyn::kNumPresets);
  }
  catch (...)
  {
    return nullptr; // the host sees a plug-in that could not be created
  }
  // From here the host owns the instance and ends it with the close request.
  vst::AEffect* effect = plug.release()->Effect();
  if (effect->numPrograms < 1)
    effect->numPrograms = 1;
  return effect;
}

#if !defined(_WIN32)
// The same entry point under its old name. A C++ function cannot be called
// main and return a pointer, so the symbol is given its name directly.
ORBISYN_EXPORT vst::AEffect* VSTPluginMainAlias(vst::HostCallback host) __asm__("main");
vst::AEffect* VSTPluginMainAlias(vst::HostCallback host)
{
  return VSTPluginMain(host);
}
#endif
