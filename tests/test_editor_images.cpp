// Image decoding, the image cache and the frame buffer's blits.

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "FrameBuffer.h"
#include "ImageResources.h"
#include "ImageStrip.h"

using namespace framework;

namespace
{

// Encodes a small PNG in memory, for decoder inputs the artwork does not have.
std::vector<unsigned char> EncodePng(int width, int height, int colourType, int bitDepth,
                                     const std::vector<unsigned char>& rows, const png_color* palette = nullptr,
                                     int paletteSize = 0, const png_byte* trans = nullptr, int transCount = 0)
{
  std::vector<unsigned char> out;
  // No error handlers are given, so libpng reports errors by jumping to the setjmp point below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error in the calls that follow comes back here. The result is then empty, which
  // callers can test for.
  if (setjmp(png_jmpbuf(png)))
  {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // The address of out travels as libpng's io pointer, and the callback appends each piece of
  // output to it.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length)
      {
        auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette and its alphas must be set before png_write_info, which writes them out ahead of
  // the image data. Palette entries beyond transCount stay opaque.
  if (palette)
    png_set_PLTE(png, info, palette, paletteSize);
  if (trans)
    png_set_tRNS(png, info, trans, transCount, nullptr);
  png_write_info(png, info);
  // The rows are packed without padding, so their length follows from the total: 3 bytes at height
  // 1 give 3. The height must not be 0.
  const size_t rowBytes = rows.size() / height;
  for (int y = 0; y < height; ++y)
    png_write_row(png, rows.data() + rowBytes * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

} // namespace

TEST(EditorImages, EveryEmbeddedImageDecodesWithItsSize)
{
  struct Case
  {
    int id;
    int width;
    int height;
  };
  // The strips hold their frames one above the other: 6400 rows are 100 knob frames of 64, and
  // 384, 128 and 192 rows are 6, 2 and 3 selector frames. 25 x 8 is the fader's handle and 17 x 88
  // its track.
  const Case cases[] = {{100, 896, 448}, {101, 64, 6400}, {102, 64, 6400}, {103, 64, 6400}, {104, 25, 8},
                        {105, 17, 88},   {106, 64, 384},  {107, 64, 128},  {108, 64, 192}};
  for (const Case& c : cases)
  {
    const ImageResource resource = FindImageResource(c.id);
    DecodedImage image;
    ASSERT_TRUE(DecodePng(resource.bytes, resource.size, image)) << c.id;
    EXPECT_EQ(image.width, c.width) << c.id;
    EXPECT_EQ(image.height, c.height) << c.id;
  }
}

// Pixels come out as 0xAARRGGBB whatever the colour type of the file.
TEST(EditorImages, ColourTypesBecomeStraightAlphaArgb)
{
  // Grey with a transparent key, and a palette with partial transparency.
  const std::vector<unsigned char> grey = {0x10, 0x80, 0xff};
  png_color palette[2] = {{0xff, 0x00, 0x00}, {0x00, 0x40, 0x80}};
  const png_byte alphas[2] = {0x80, 0xff};
  const std::vector<unsigned char> indices = {0, 1};

  DecodedImage image;
  const auto greyPng = EncodePng(3, 1, PNG_COLOR_TYPE_GRAY, 8, grey);
  ASSERT_TRUE(DecodePng(greyPng.data(), greyPng.size(), image));
  // Grey is repeated in red, green and blue, and becomes opaque because the file has no
  // transparency.
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xff101010, 0xff808080, 0xffffffff}));

  const auto palettePng = EncodePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, indices, palette, 2, alphas, 2);
  ASSERT_TRUE(DecodePng(palettePng.data(), palettePng.size(), image));
  // The half transparent red keeps its full 0xff, so colours are not multiplied by their alpha.
  // The same image object is reused, and the second decode replaces its pixels.
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0x80ff0000, 0xff004080}));
}

TEST(EditorImages, MalformedTruncatedAndOversizedDataIsRefused)
{
  const ImageResource knob = FindImageResource(101);
  // The calls below do pointer arithmetic on these bytes, so a missing resource has to end the
  // test here.
  ASSERT_NE(knob.bytes, nullptr);
  DecodedImage image;
  image.width = 7; // left as it was on failure
  EXPECT_FALSE(DecodePng(nullptr, 0, image));
  EXPECT_FALSE(DecodePng(knob.bytes, 8, image));             // signature only
  EXPECT_FALSE(DecodePng(knob.bytes, knob.size / 2, image)); // cut in the middle of the data
  std::vector<unsigned char> corrupt(knob.bytes, knob.bytes + knob.size);
  // The damage starts at offset 40, after the 8 bytes of signature and the 25 of the header chunk.
  // The header still reads well, so the refusal has to come from the data behind it.
  for (size_t i = 40; i < corrupt.size(); i += 97)
    corrupt[i] ^= 0x5a;
  EXPECT_FALSE(DecodePng(corrupt.data(), corrupt.size(), image));
  EXPECT_EQ(image.width, 7);

  // Wider than any editor image may be: refused from the header alone.
  const auto wide = EncodePng(kMaxImageSide + 1, 1, PNG_COLOR_TYPE_GRAY, 8,
                              std::vector<unsigned char>(static_cast<size_t>(kMaxImageSide) + 1, 0));
  // EncodePng returns nothing on failure, and empty data would be refused for another reason than
  // its width.
  ASSERT_FALSE(wide.empty());
  EXPECT_FALSE(DecodePng(wide.data(), wide.size(), image));
}

// The id picks the image. The name matters just for its extension, in either case, so two
// different paths share one set of pixels.
TEST(EditorImages, StripsComeFromTheSharedCacheByExtensionAndFrameCount)
{
  const ImageStrip a = LoadImageStrip(106, "resources/img/waveforms.png", 6);
  const ImageStrip b = LoadImageStrip(106, "anything/else.PNG", 6);
  ASSERT_FALSE(a.Empty());
  EXPECT_EQ(a.pixels, b.pixels); // decoded once, shared
  EXPECT_EQ(a.FrameHeight(), 64);
  // Frames count from 1, so frame 6 starts at row 5 * 64 = 320.
  EXPECT_EQ(a.FrameRect(6), (IRect{0, 320, 64, 384}));
  EXPECT_EQ(a.FrameRect(9), a.FrameRect(6)); // limited to the frames there are

  EXPECT_TRUE(LoadImageStrip(106, "waveforms.bmp", 6).Empty());
  EXPECT_TRUE(LoadImageStrip(106, "png", 6).Empty());
  EXPECT_TRUE(LoadImageStrip(106, nullptr, 6).Empty());
  EXPECT_TRUE(LoadImageStrip(106, "w.png", 0).Empty());
  // 385 frames are one more than the image has rows, which would leave less than a row for each.
  EXPECT_TRUE(LoadImageStrip(106, "w.png", 385).Empty());
  EXPECT_TRUE(LoadImageStrip(99, "missing.png", 1).Empty());
}

TEST(EditorImages, FrameBandsStartAtTheRoundedRow)
{
  // 10 rows in 3 frames: bands start at rows 0, 3 (3.33) and 7 (6.67), each 3 tall.
  std::vector<uint32_t> pixels(10, 0xff000000);
  const ImageStrip strip{pixels.data(), 1, 10, 3, false};
  // The height is 10 / 3 cut to 3, while the starts are rounded. Row 6 therefore belongs to no
  // frame, and the last band still ends at row 10, inside the image.
  EXPECT_EQ(strip.FrameRect(1), (IRect{0, 0, 1, 3}));
  EXPECT_EQ(strip.FrameRect(2), (IRect{0, 3, 1, 6}));
  EXPECT_EQ(strip.FrameRect(3), (IRect{0, 7, 1, 10}));
}

TEST(EditorFrameBuffer, BlitsAreClippedToTheBufferAndTheClip)
{
  std::vector<uint32_t> pixels(4 * 4, 0xff123456);
  const ImageStrip strip{pixels.data(), 4, 4, 1, false};
  FrameBuffer buffer(6, 5);
  const IRect all = buffer.Bounds();

  // Hanging over every edge, and far outside: only the overlap is written.
  buffer.CopyFrame(strip, 1, -2, -2, all);
  // At 4, 3 just the strip's upper left 2 x 2 fits into the 6 x 5 buffer, as its lower right 2 x 2
  // did at -2, -2.
  buffer.CopyFrame(strip, 1, 4, 3, all);
  buffer.CopyFrame(strip, 1, 1 << 30, -(1 << 30), all);
  // PixelAt gives the colour without the strip's alpha byte.
  const uint32_t c = 0x123456;
  const uint32_t expected[5][6] = {
      {c, c, 0, 0, 0, 0}, {c, c, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, c, c}, {0, 0, 0, 0, c, c}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(buffer.PixelAt(x, y), expected[y][x]) << x << "," << y;

  buffer.Fill(0, all);
  // The right and bottom edges of the clip are exclusive, so 1, 1, 3, 2 lets through two pixels,
  // at x 1 and 2 in row 1.
  buffer.BlendFrame(strip, 1, 0, 0, 1.0, IRect{1, 1, 3, 2});
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(buffer.PixelAt(x, y), (y == 1 && (x == 1 || x == 2)) ? c : 0u) << x << "," << y;

  // An empty strip draws nothing.
  buffer.Fill(0x777777, all);
  buffer.BlendFrame(ImageStrip{}, 1, 0, 0, 1.0, all);
  buffer.CopyFrame(ImageStrip{}, 1, 0, 0, all);
  EXPECT_EQ(buffer.PixelAt(0, 0), 0x777777u);
}

// The strip is one red at alpha 0, 0x80 and 0xff. A copy makes even the fully transparent pixel
// solid red.
TEST(EditorFrameBuffer, CopyIgnoresAlphaAndBlendWeightsIt)
{
  std::vector<uint32_t> pixels = {0x00ff0000, 0x80ff0000, 0xffff0000};
  const ImageStrip strip{pixels.data(), 3, 1, 1, false};
  FrameBuffer buffer(3, 1);
  buffer.CopyFrame(strip, 1, 0, 0, buffer.Bounds());
  EXPECT_EQ(buffer.PixelAt(0, 0), 0xff0000u);
  EXPECT_EQ(buffer.PixelAt(1, 0), 0xff0000u);

  for (double weight : {1.0, 0.25})
  {
    // Blending depends on what is beneath, so the blue is laid down afresh for each weight.
    buffer.Fill(0x0000ff, buffer.Bounds());
    buffer.BlendFrame(strip, 1, 0, 0, weight, buffer.Bounds());
    for (int x = 0; x < 3; ++x)
    {
      // The weight scales the pixel's own alpha. For 0x80 at 0.25 that is 128 / 255 * 0.25, about
      // 0.125, which gives red 32 and blue 223.
      const double a = (pixels[x] >> 24) / 255.0 * weight;
      const uint32_t p = buffer.PixelAt(x, 0);
      // Half a step of tolerance accepts rounding to the nearest value and no larger error.
      EXPECT_NEAR(static_cast<double>(p >> 16), 255.0 * a, 0.5001) << weight << " " << x;
      EXPECT_EQ((p >> 8) & 0xff, 0u);
      EXPECT_NEAR(static_cast<double>(p & 0xff), 255.0 * (1.0 - a), 0.5001) << weight << " " << x;
    }
  }
  // An opaque pixel at full weight replaces what is beneath exactly.
  buffer.BlendFrame(strip, 1, 0, 0, 1.0, buffer.Bounds());
  // The buffer still holds the mix from weight 0.25, so a trace of blue here would show that the
  // pixel was not fully replaced.
  EXPECT_EQ(buffer.PixelAt(2, 0), 0xff0000u);
}
