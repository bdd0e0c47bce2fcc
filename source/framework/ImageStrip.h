#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace framework
{

// A rectangle of pixels, right and bottom exclusive.
struct IRect
{
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  constexpr int W() const { return right - left; }
  constexpr int H() const { return bottom - top; }
  constexpr bool Empty() const { return right <= left || bottom <= top; }
  constexpr bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  constexpr bool Intersects(const IRect& r) const
  {
    return !Empty() && !r.Empty() && left < r.right && r.left < right && top < r.bottom && r.top < bottom;
  }
  constexpr IRect Intersect(const IRect& r) const
  {
    IRect out{left > r.left ? left : r.left, top > r.top ? top : r.top, right < r.right ? right : r.right,
              bottom < r.bottom ? bottom : r.bottom};
    return out.Empty() ? IRect{} : out;
  }
  constexpr IRect Union(const IRect& r) const
  {
    if (Empty())
      return r;
    if (r.Empty())
      return *this;
    return {left < r.left ? left : r.left, top < r.top ? top : r.top, right > r.right ? right : r.right,
            bottom > r.bottom ? bottom : r.bottom};
  }
  constexpr bool operator==(const IRect&) const = default;
};

// A loaded editor image holding frameCount equal frames, stacked from top to
// bottom (or side by side when framesSideBySide is set).
//
// Pixels are 0xAARRGGBB with straight (not premultiplied) alpha, row by row:
// the compositing weight of a disabled control scales the alpha at blit time,
// which is simplest to get exact on straight values. The pixels belong to the
// process-wide image cache and stay valid for the life of the process.
//
// An image that could not be loaded is an empty strip (no pixels, size 0):
// it has no frames, draws nothing and gives a control of size 0, so a missing
// image leaves the background (or black) showing instead of failing the editor.
struct ImageStrip
{
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int frameCount = 0;
  bool framesSideBySide = false;
  // The resource id it was loaded by, which finds the same image drawn at
  // another scale; 0 when it came from elsewhere.
  int resourceId = 0;

  bool Empty() const { return pixels == nullptr || width <= 0 || height <= 0 || frameCount <= 0; }
  int FrameWidth() const { return Empty() ? 0 : framesSideBySide ? width / frameCount : width; }
  int FrameHeight() const { return Empty() ? 0 : framesSideBySide ? height : height / frameCount; }
  // Where frame (1 .. frameCount, limited to that range) lies in the strip:
  // its band starts at int(extent * (frame - 1) / frameCount + 0.5).
  IRect FrameRect(int frame) const;
  // The pixel at column x, row y of the whole strip; 0 outside it.
  uint32_t PixelAt(int x, int y) const;
};

// Images larger than this in either direction, or in total pixels, are refused
// before any memory is set aside for them.
constexpr int kMaxImageSide = 32768; // the 100-frame knob strip at scale 3 is 19200 rows tall
constexpr int64_t kMaxImagePixels = int64_t{1} << 24;

// [any thread] The image with this resource id, decoded once per process and
// shared by every instance. Only the extension of path is looked at: it must be
// ".png" in any case, else the strip is empty. frameCount must lie in
// 1 .. the extent along which frames are laid out, else the strip is empty.
ImageStrip LoadImageStrip(int resourceId, const char* path, int frameCount, bool framesSideBySide = false);

// The same image drawn at the editor scale of this index (EditorScale.h),
// with the same frames: image itself at index 0, and for an image that was
// not loaded by resource id. Empty when that scale's image is missing.
ImageStrip ScaledImageStrip(const ImageStrip& image, int scaleIndex);

// A decoded PNG: width x height pixels, 0xAARRGGBB with straight alpha.
struct DecodedImage
{
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
};

// Decodes PNG bytes of any colour type and depth into 8-bit straight-alpha
// pixels. False (and out left as it was) for malformed, truncated or oversized
// data. The cache above uses it; so do tools that need the images' pixels.
bool DecodePng(const unsigned char* bytes, size_t size, DecodedImage& out);

} // namespace framework
