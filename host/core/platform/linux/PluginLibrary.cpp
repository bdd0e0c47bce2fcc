/*
 * Loads a plug-in's shared library with dlopen and finds its functions by name. The object owns
 * the handle, so pointers from Entry and Symbol must not be used after it is destroyed.
 */
#include "PluginLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "HostError.h"

PluginLibrary::PluginLibrary(const std::string& path)
{
  // dlopen searches the library path for a bare name; a path is meant here.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved functions fail here, as a HostError, and not at their first call.
  handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
  {
    const char* err = dlerror();
    throw HostError(std::string("cannot be loaded (") + (err ? err : "unknown error") + ")");
  }
}

PluginLibrary::File PluginLibrary::Examine(const std::string& path)
{
  // Any failure of stat counts as missing, and a link is judged by its target.
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0)
    return File::kMissing;
  return S_ISREG(st.st_mode) ? File::kRegular : File::kOther;
}

PluginLibrary::~PluginLibrary()
{
  if (handle != nullptr)
    dlclose(handle);
}

vst::PluginMainProc PluginLibrary::Entry() const
{
  auto entry = reinterpret_cast<vst::PluginMainProc>(dlsym(handle, "VSTPluginMain"));
  if (entry == nullptr)
    entry = reinterpret_cast<vst::PluginMainProc>(dlsym(handle, "main"));
  return entry;
}

void* PluginLibrary::Symbol(const char* name) const
{
  return dlsym(handle, name);
}
