#pragma once

#include <cstdint>
#include <vector>

#include "ImageStrip.h"

namespace framework
{

// The editor's software frame buffer: width x height pixels, row by row, each
// 0x00RRGGBB, which a platform window blits as it stands. Every drawing call
// is clipped to the given rectangle and to the buffer, so no image or
// position can write outside it.
class FrameBuffer
{
public:
  FrameBuffer(int width, int height);

  int Width() const { return width; }
  int Height() const { return height; }
  IRect Bounds() const { return {0, 0, width, height}; }
  const uint32_t* Pixels() const { return pixels.data(); }
  // 0 outside the buffer.
  uint32_t PixelAt(int x, int y) const;

  void Fill(uint32_t colour, const IRect& clip);
  // Frame `frame` of the strip with its top left at x, y, copied as it stands:
  // its transparency is ignored (the background).
  void CopyFrame(const ImageStrip& strip, int frame, int x, int y, const IRect& clip);
  // The same frame composited over what lies beneath, its alpha scaled by
  // weight (1 draws it normally, 0.25 at a quarter opacity).
  void BlendFrame(const ImageStrip& strip, int frame, int x, int y, double weight, const IRect& clip);

  // One channel of src over dst at alpha (0..255) times weight (0..256 as
  // 1/256ths), rounded to nearest: exact for alpha 255 at full weight.
  static uint32_t BlendChannel(uint32_t src, uint32_t dst, uint32_t alpha, uint32_t weight256)
  {
    const uint32_t a = alpha * weight256; // 0 .. 65280
    return (src * a + dst * (65280u - a) + 32640u) / 65280u;
  }

private:
  // The part of the frame's band that lands inside clip and the buffer, as
  // destination rectangle and the source offset of its top left.
  bool Place(const ImageStrip& strip, int frame, int x, int y, const IRect& clip, IRect& dest, int& srcX,
             int& srcY) const;

  int width;
  int height;
  std::vector<uint32_t> pixels;
};

} // namespace framework
