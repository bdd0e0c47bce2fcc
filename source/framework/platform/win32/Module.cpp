#include "ModuleHandle.h"

namespace framework
{

namespace
{
// Written once by the loader before any other call into the library.
HINSTANCE loadedModule = nullptr;
} // namespace

HINSTANCE OrbisynModule()
{
  return loadedModule != nullptr ? loadedModule : GetModuleHandleW(nullptr);
}

} // namespace framework

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
  if (reason == DLL_PROCESS_ATTACH)
    framework::loadedModule = instance;
  return TRUE;
}
