// The editor's images are "PNG" resources of the module, by id.

#include "ImageResources.h"
#include "ModuleHandle.h"

namespace framework
{

ImageResource FindImageResource(int resourceId)
{
  if (resourceId <= 0 || resourceId > 0xFFFF) // what an integer resource name can hold
    return {};
  const HMODULE module = OrbisynModule();
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"PNG");
  if (info == nullptr)
    return {};
  const DWORD size = SizeofResource(module, info);
  HGLOBAL loaded = LoadResource(module, info);
  // Resource memory is mapped with the module and lives as long as it does.
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0)
    return {};
  return {static_cast<const unsigned char*>(bytes), static_cast<size_t>(size)};
}

} // namespace framework
