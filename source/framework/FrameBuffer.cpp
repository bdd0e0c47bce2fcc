/*
 * Draws strip frames into a pixel array whose top byte stays 0. CopyFrame and BlendFrame both ask
 * Place for the visible rectangle and its matching source offset, then loop over it without
 * further bounds checks, so the clipping there is what keeps their writes inside the buffer.
 */
#include "FrameBuffer.h"

#include <algorithm>
#include <cmath>

namespace framework
{

// Negative sizes become 0. The pixel count uses the clamped members, which the class must declare
// before pixels for them to be set first.
FrameBuffer::FrameBuffer(int w, int h)
    : width(std::clamp(w, 0, kMaxImageSide)), height(std::clamp(h, 0, kMaxImageSide)),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0u)
{
}

uint32_t FrameBuffer::PixelAt(int x, int y) const
{
  if (x < 0 || y < 0 || x >= width || y >= height)
    return 0;
  return pixels[static_cast<size_t>(y) * width + x];
}

void FrameBuffer::Fill(uint32_t colour, const IRect& clip)
{
  const IRect r = clip.Intersect(Bounds());
  for (int y = r.top; y < r.bottom; ++y)
    std::fill_n(pixels.data() + static_cast<size_t>(y) * width + r.left, r.W(), colour & 0x00ffffffu);
}

bool FrameBuffer::Place(const ImageStrip& strip, int frame, int x, int y, const IRect& clip, IRect& dest, int& srcX,
                        int& srcY) const
{
  const IRect band = strip.FrameRect(frame);
  if (band.Empty())
    return false;
  // Positions come from the layout, far inside int range; widen anyway so a
  // stray coordinate cannot overflow the sum.
  const int64_t left = int64_t{x}, top = int64_t{y};
  const int64_t right = left + band.W(), bottom = top + band.H();
  if (right <= 0 || bottom <= 0 || left >= width || top >= height)
    return false;
  // Right and bottom are exclusive. A band 10 wide at x = -3 spans -3 to 7 and is placed at 0 to
  // 7.
  const IRect placed{static_cast<int>(std::max<int64_t>(left, 0)), static_cast<int>(std::max<int64_t>(top, 0)),
                     static_cast<int>(std::min<int64_t>(right, width)),
                     static_cast<int>(std::min<int64_t>(bottom, height))};
  dest = placed.Intersect(clip);
  if (dest.Empty())
    return false;
  // Skips what was cut off at the left, by the buffer or by clip: with left -3 and dest.left 0,
  // reading starts 3 pixels into the band.
  srcX = band.left + static_cast<int>(dest.left - left);
  srcY = band.top + static_cast<int>(dest.top - top);
  return true;
}

void FrameBuffer::CopyFrame(const ImageStrip& strip, int frame, int x, int y, const IRect& clip)
{
  IRect dest;
  int srcX = 0, srcY = 0;
  if (!Place(strip, frame, x, y, clip, dest, srcX, srcY))
    return;
  for (int row = 0; row < dest.H(); ++row)
  {
    const uint32_t* src = strip.pixels + static_cast<size_t>(srcY + row) * strip.width + srcX;
    uint32_t* dst = pixels.data() + static_cast<size_t>(dest.top + row) * width + dest.left;
    for (int col = 0; col < dest.W(); ++col)
      dst[col] = src[col] & 0x00ffffffu;
  }
}

void FrameBuffer::BlendFrame(const ImageStrip& strip, int frame, int x, int y, double weight, const IRect& clip)
{
  // Written as a negation so that a NaN weight also draws nothing.
  if (!(weight > 0.0))
    return;
  // 0.25 becomes 64, and 0.001 rounds to 0 and draws nothing. The cap at 256 keeps BlendChannel's
  // 65280 - a from wrapping below zero.
  const uint32_t w256 = weight >= 1.0 ? 256u : static_cast<uint32_t>(std::lround(weight * 256.0));
  IRect dest;
  int srcX = 0, srcY = 0;
  if (w256 == 0 || !Place(strip, frame, x, y, clip, dest, srcX, srcY))
    return;
  for (int row = 0; row < dest.H(); ++row)
  {
    const uint32_t* src = strip.pixels + static_cast<size_t>(srcY + row) * strip.width + srcX;
    uint32_t* dst = pixels.data() + static_cast<size_t>(dest.top + row) * width + dest.left;
    for (int col = 0; col < dest.W(); ++col)
    {
      const uint32_t s = src[col];
      const uint32_t alpha = s >> 24;
      if (alpha == 0)
        continue;
      const uint32_t d = dst[col];
      // For example, source 255 over 0 at alpha 128 and w256 64 gives a = 8192 and a result of 32.
      const uint32_t r = BlendChannel((s >> 16) & 0xff, (d >> 16) & 0xff, alpha, w256);
      const uint32_t g = BlendChannel((s >> 8) & 0xff, (d >> 8) & 0xff, alpha, w256);
      const uint32_t b = BlendChannel(s & 0xff, d & 0xff, alpha, w256);
      dst[col] = (r << 16) | (g << 8) | b;
    }
  }
}

} // namespace framework
