#pragma once

#include <cstddef>

namespace framework
{

// PNG bytes compiled into the library, found by resource id. On Linux they are
// assembled in at build time; on Windows they are the DLL's "PNG" resources.
struct ImageResource
{
  const unsigned char* bytes = nullptr;
  size_t size = 0;
};

// [any thread] The image with this id, or an empty resource when there is none.
ImageResource FindImageResource(int resourceId);

} // namespace framework
