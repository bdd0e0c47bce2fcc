// The editor's PNG images on Linux: their bytes are assembled into the
// library's read-only data at build time and found by resource id.

#include "ImageResources.h"

#ifndef ORBISYN_IMAGE_DIR
#error "ORBISYN_IMAGE_DIR must name the folder of the editor's images"
#endif

// One image between two labels, with a zero byte after it that is not counted.
#define ORBISYN_EMBED_IMAGE(id, file)                                                                                 \
  ".pushsection .rodata\n"                                                                                            \
  ".balign 16\n"                                                                                                      \
  "orbisyn_image_" #id "_begin:\n"                                                                                    \
  ".incbin \"" ORBISYN_IMAGE_DIR "/" file "\"\n"                                                                      \
  "orbisyn_image_" #id "_end:\n"                                                                                      \
  ".byte 0\n"                                                                                                         \
  ".popsection\n"

// The asm label ties each C++ name to the exact symbol that the assembly defines, with no platform
// prefix or mangling. Declaring arrays of unknown bound makes the name itself the address of the
// bytes; the length can only come from the distance between the two labels.
#define ORBISYN_DECLARE_IMAGE(id)                                                                                     \
  extern "C" const unsigned char orbisyn_image_##id##_begin[] __asm__("orbisyn_image_" #id "_begin");                 \
  extern "C" const unsigned char orbisyn_image_##id##_end[] __asm__("orbisyn_image_" #id "_end")

// Adjacent literals join into one assembly string. Each block pushes .rodata and pops it again, so
// the compiler's current section is unchanged afterwards. A new image needs a line here, a
// declaration and a table entry: without the line here the label stays undefined at link time,
// without the entry the lookup cannot find it.
__asm__(ORBISYN_EMBED_IMAGE(100, "bg.png")           //
        ORBISYN_EMBED_IMAGE(101, "knob left.png")    //
        ORBISYN_EMBED_IMAGE(102, "knob middle.png")  //
        ORBISYN_EMBED_IMAGE(103, "knob right.png")   //
        ORBISYN_EMBED_IMAGE(104, "slider.png")       //
        ORBISYN_EMBED_IMAGE(105, "sliderbg.png")     //
        ORBISYN_EMBED_IMAGE(106, "waveforms.png")    //
        ORBISYN_EMBED_IMAGE(107, "switch.png")       //
        ORBISYN_EMBED_IMAGE(108, "fm.png"));

ORBISYN_DECLARE_IMAGE(100);
ORBISYN_DECLARE_IMAGE(101);
ORBISYN_DECLARE_IMAGE(102);
ORBISYN_DECLARE_IMAGE(103);
ORBISYN_DECLARE_IMAGE(104);
ORBISYN_DECLARE_IMAGE(105);
ORBISYN_DECLARE_IMAGE(106);
ORBISYN_DECLARE_IMAGE(107);
ORBISYN_DECLARE_IMAGE(108);

namespace
{
// Maps an id to the half-open byte range from begin up to, but not including, end.
struct Entry
{
  int id;
  const unsigned char* begin;
  const unsigned char* end;
};

#define ORBISYN_IMAGE_ENTRY(id) {id, orbisyn_image_##id##_begin, orbisyn_image_##id##_end}

const Entry kEntries[] = {
    ORBISYN_IMAGE_ENTRY(100), ORBISYN_IMAGE_ENTRY(101), ORBISYN_IMAGE_ENTRY(102),
    ORBISYN_IMAGE_ENTRY(103), ORBISYN_IMAGE_ENTRY(104), ORBISYN_IMAGE_ENTRY(105),
    ORBISYN_IMAGE_ENTRY(106), ORBISYN_IMAGE_ENTRY(107), ORBISYN_IMAGE_ENTRY(108),
};
} // namespace

// Scans the table in order and returns a view into read-only data, so callers must neither free
// nor modify it. The size leaves out the trailing zero: an image of 1000 bytes occupies 1001 but
// reports 1000.
ImageResource FindImageResource(int resourceId)
{
  for (const Entry& e : kEntries)
    if (e.id == resourceId)
      return {e.begin, static_cast<size_t>(e.end - e.begin)};
  // An unknown id gives a default ImageResource rather than an error.
  return {};
}
