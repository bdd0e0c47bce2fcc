// The editor's PNG images on Linux: their bytes are assembled into the
// library's read-only data at build time, from the one list of images
// (resources/ImageList.inc), and found by resource id.

#include "ImageResources.h"

#ifndef ORBISYN_RESOURCE_DIR
#error "ORBISYN_RESOURCE_DIR must name the folder the image list's files are relative to"
#endif

// One image between two labels, with a zero byte after it that is not counted.
#define ORBISYN_IMAGE(id, file)                                                                                        \
  __asm__(".pushsection .rodata\n"                                                                                     \
          ".balign 16\n"                                                                                               \
          "orbisyn_image_" #id "_begin:\n"                                                                             \
          ".incbin \"" ORBISYN_RESOURCE_DIR "/" file "\"\n"                                                            \
          "orbisyn_image_" #id "_end:\n"                                                                               \
          ".byte 0\n"                                                                                                  \
          ".popsection\n");                                                                                            \
  extern "C" const unsigned char orbisyn_image_##id##_begin[] __asm__("orbisyn_image_" #id "_begin");                  \
  extern "C" const unsigned char orbisyn_image_##id##_end[] __asm__("orbisyn_image_" #id "_end");
#include "ImageList.inc"
#undef ORBISYN_IMAGE

namespace framework
{

namespace
{
struct Entry
{
  int id;
  const unsigned char* begin;
  const unsigned char* end;
};

#define ORBISYN_IMAGE(id, file) {id, orbisyn_image_##id##_begin, orbisyn_image_##id##_end},
const Entry kEntries[] = {
#include "ImageList.inc"
};
#undef ORBISYN_IMAGE
} // namespace

ImageResource FindImageResource(int resourceId)
{
  for (const Entry& e : kEntries)
    if (e.id == resourceId)
      return {e.begin, static_cast<size_t>(e.end - e.begin)};
  return {};
}

} // namespace framework
