/*
 * Decodes embedded PNG images once per resource id and hands out lightweight strips that view the
 * decoded pixels as equal frames. LoadImageStrip looks the id up in a mutex-guarded map, has
 * DecodePng fill a new entry, and returns a strip pointing into that entry. ScaledImageStrip takes
 * the same path with a derived id. Inside DecodePng, libpng errors jump back to DecodeInto and
 * come out as false, which callers of the loader see as an empty strip.
 */
#include "ImageStrip.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <map>
#include <mutex>

#include "EditorScale.h"
#include "ImageResources.h"

namespace framework
{

IRect ImageStrip::FrameRect(int frame) const
{
  if (Empty())
    return {};
  if (frame < 1)
    frame = 1;
  if (frame > frameCount)
    frame = frameCount;
  const int extent = framesSideBySide ? width : height;
  // The start is rounded but the frame size is truncated, so columns or rows between frames can
  // belong to none. With extent 10 and 3 frames, the starts are 0, 3 and 7 and each frame is 3
  // long, which leaves index 6 unused.
  const int start = static_cast<int>(static_cast<double>(extent) * (frame - 1) / frameCount + 0.5);
  if (framesSideBySide)
    return IRect{start, 0, start + FrameWidth(), height}.Intersect({0, 0, width, height});
  return IRect{0, start, width, start + FrameHeight()}.Intersect({0, 0, width, height});
}

uint32_t ImageStrip::PixelAt(int x, int y) const
{
  if (Empty() || x < 0 || y < 0 || x >= width || y >= height)
    return 0;
  return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

namespace
{

struct MemoryReader
{
  const unsigned char* data;
  size_t size;
  size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // position never passes size, so this subtraction cannot wrap, whereas position + length could.
  // png_error does not return, so a short read never reaches the copy.
  if (length > reader->size - reader->position)
    png_error(png, "truncated");
  std::memcpy(out, reader->data + reader->position, length);
  reader->position += length;
}

// The plug-in reports nothing: errors unwind to the decoder, warnings vanish.
void SilentError(png_structp png, png_const_charp)
{
  png_longjmp(png, 1);
}

void SilentWarning(png_structp, png_const_charp) {}

// Everything the decoder touches after setjmp lives here, in the caller's
// frame, outside the frame that longjmp returns to, so no C++ object is
// skipped by the jump.
struct DecodeState
{
  MemoryReader reader{};
  DecodedImage image;
  std::vector<png_bytep> rows;
  std::vector<unsigned char> rgba;
};

bool DecodeInto(png_structp png, png_infop info, DecodeState& state)
{
  // Returns 0 when first called and 1 when SilentError jumps here. It must come before the libpng
  // calls below, since an error in them needs a live jump target. DecodePng frees png and info on
  // either path.
  if (setjmp(png_jmpbuf(png)))
    return false;

  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_read_fn(png, &state.reader, ReadFromMemory);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // The sides alone would allow 32768 x 32768, so the product is limited too: 4096 x 4096 is
  // exactly 2^24 and passes, 4096 x 4097 is refused.
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<int64_t>(width) * static_cast<int64_t>(height) > kMaxImagePixels)
    return false;

  // Whatever the colour type and depth, read 8-bit RGBA.
  const int colourType = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  // Adds an opaque alpha byte only where the image has none by now; png_set_expand has already
  // turned palette or colour-key transparency into real alpha.
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below are spaced width * 4 bytes apart, so a transformed row of any other
  // length would not fit its place. The length is only up to date after png_read_update_info.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
    return false;

  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // Sized in full before row pointers are taken, because a later resize could move the buffer
  // under them.
  state.rgba.resize(rowBytes * height);
  state.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    state.rows[y] = state.rgba.data() + rowBytes * y;
  png_read_image(png, state.rows.data());
  // Reads on to the end chunk, so data cut off after the last row still counts as a failure.
  png_read_end(png, nullptr);

  state.image.width = static_cast<int>(width);
  state.image.height = static_cast<int>(height);
  state.image.pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < state.image.pixels.size(); ++i)
  {
    const unsigned char* p = state.rgba.data() + i * 4;
    // Bytes R 11, G 22, B 33, A 80 (hex) become 0x80112233, whatever the machine's byte order.
    state.image.pixels[i] = (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[0]) << 16) |
                            (static_cast<uint32_t>(p[1]) << 8) | static_cast<uint32_t>(p[2]);
  }
  return true;
}

bool HasPngExtension(const char* path)
{
  if (path == nullptr)
    return false;
  const size_t length = std::strlen(path);
  if (length < 4)
    return false;
  const char* ext = path + length - 4;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return ext[0] == '.' && lower(ext[1]) == 'p' && lower(ext[2]) == 'n' && lower(ext[3]) == 'g';
}

// Decoded images by resource id, for the life of the process. A failed decode
// is kept too (as an empty image), so it is not retried by every instance.
struct ImageCache
{
  // Guards lookup and filling of the map. Finished pixels are not changed again, so strips read
  // them without the lock.
  std::mutex mutex;
  std::map<int, DecodedImage> images; // map nodes never move
};

ImageCache& Cache()
{
  static ImageCache cache;
  return cache;
}

} // namespace

bool DecodePng(const unsigned char* bytes, size_t size, DecodedImage& out)
{
  // The size test comes first because the signature check reads 8 bytes.
  if (bytes == nullptr || size < 8 || png_sig_cmp(bytes, 0, 8) != 0)
    return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (png == nullptr)
    return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr)
  {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  DecodeState state;
  state.reader = {bytes, size, 0};
  const bool ok = DecodeInto(png, info, state);
  png_destroy_read_struct(&png, &info, nullptr);
  if (ok)
    out = std::move(state.image);
  return ok;
}

ImageStrip ScaledImageStrip(const ImageStrip& image, int scaleIndex)
{
  // Without a positive id there is nothing to derive a scaled id from, so such an image is
  // returned unchanged, as it is for an index out of range.
  if (scaleIndex <= 0 || scaleIndex >= kEditorScaleCount || image.Empty() || image.resourceId <= 0)
    return image;
  return LoadImageStrip(image.resourceId + kScaledImageIdStep * scaleIndex, ".png", image.frameCount,
                        image.framesSideBySide);
}

ImageStrip LoadImageStrip(int resourceId, const char* path, int frameCount, bool framesSideBySide)
{
  if (!HasPngExtension(path))
    return {};

  const DecodedImage* image = nullptr;
  {
    ImageCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Decoding happens with the lock held, so another thread asking for the same id waits instead
    // of finding a half-filled entry. An existing entry, even an empty one, skips decoding.
    const auto [slot, added] = cache.images.try_emplace(resourceId);
    if (added)
    {
      // A failed decode leaves the image empty.
      const ImageResource resource = FindImageResource(resourceId);
      DecodePng(resource.bytes, resource.size, slot->second);
    }
    image = &slot->second;
  }

  const int extent = framesSideBySide ? image->width : image->height;
  // Requiring at least one pixel per frame keeps the truncated frame size above 0. The check is
  // made on each call because the frame layout belongs to the strip, not to the cached image.
  if (image->pixels.empty() || frameCount < 1 || frameCount > extent)
    return {};
  ImageStrip strip;
  strip.pixels = image->pixels.data();
  strip.width = image->width;
  strip.height = image->height;
  strip.frameCount = frameCount;
  strip.framesSideBySide = framesSideBySide;
  strip.resourceId = resourceId;
  return strip;
}

} // namespace framework
