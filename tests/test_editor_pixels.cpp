// What the editor draws: its frame buffer after a redraw, compared against the
// decoded artwork composited independently here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "IGraphicsWin.h"
#include "Orbisyn.h"

using namespace framework;

namespace
{

// src over dst at alpha * weight, in doubles; the editor may round either way.
uint32_t Over(uint32_t src, uint32_t dst, double weight)
{
  const double a = (src >> 24) / 255.0 * weight;
  uint32_t out = 0;
  for (int shift : {16, 8, 0})
  {
    const double s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
    out |= static_cast<uint32_t>(s * a + d * (1.0 - a) + 0.5) << shift;
  }
  return out;
}

bool Near(uint32_t a, uint32_t b)
{
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 1)
      return false;
  return true;
}

class EditorPixels : public ::testing::Test
{
protected:
  void SetUp() override
  {
    plug.OnHostOpen();
    editor = plug.EditorWindow();
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(background.Empty());
    RenderAll();
  }

  void RenderAll()
  {
    editor->SetAllDirty();
    int x, y, w, h;
    ASSERT_TRUE(editor->DrawDirty(x, y, w, h));
    EXPECT_EQ((IRect{x, y, x + w, y + h}), (IRect{0, 0, 896, 448}));
  }
  uint32_t At(int x, int y) const { return editor->FrameBuffer()[y * 896 + x]; }
  std::vector<uint32_t> Pixels() const { return {editor->FrameBuffer(), editor->FrameBuffer() + 896 * 448}; }

  // Counts the pixels of the control's rectangle that differ from frame
  // `frame` of strip composited over the background at weight.
  int Mismatches(int control, const ImageStrip& strip, int frame, double weight) const
  {
    const IRect r = editor->GetControl(control)->Rect();
    const IRect band = strip.FrameRect(frame);
    int bad = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
      {
        const uint32_t expected =
            Over(strip.PixelAt(band.left + x - r.left, band.top + y - r.top), background.PixelAt(x, y), weight);
        bad += Near(At(x, y), expected) ? 0 : 1;
      }
    return bad;
  }

  Orbisyn plug{nullptr};
  IGraphicsWin* editor = nullptr;
  const ImageStrip background = LoadImageStrip(100, "bg.png", 1);
};

} // namespace

TEST_F(EditorPixels, PanelsShowTheirBackgroundColours)
{
  struct Point
  {
    int x, y;
    uint32_t colour;
  };
  const Point points[] = {
      {2, 2, 0x4d4d4d},     {423, 2, 0x4d4d4d},                         // left panel, top
      {424, 2, 0x333333},   {890, 2, 0x333333},   {890, 350, 0x333333}, // right panel
      {5, 400, 0x8e1055},   {300, 358, 0x8e1055},                       // bottom band, left of the slant
      {470, 358, 0xbd1571}, {420, 446, 0xbd1571}, {880, 358, 0xbd1571}, // and right of it
  };
  for (const Point& p : points)
    EXPECT_EQ(At(p.x, p.y), p.colour) << p.x << "," << p.y;
  // The background is copied as it stands, transparency ignored.
  EXPECT_EQ(At(2, 350), background.PixelAt(2, 350) & 0xffffff);
}

TEST_F(EditorPixels, KnobShowsTheFrameOfItsValue)
{
  const ImageStrip knob = LoadImageStrip(101, "knob left.png", 100); // the master volume knob's image
  ASSERT_FALSE(knob.Empty());
  // The frames really differ where the test looks, so a wrong frame shows.
  editor->SetParameterFromPlug(kMasterVolume, 0.0);
  RenderAll();
  ASSERT_GT(Mismatches(49, knob, 51, 1.0), 20);
  ASSERT_GT(Mismatches(49, knob, 100, 1.0), 20);

  for (auto [v, frame] : {std::pair{0.0, 1}, std::pair{0.5, 51}, std::pair{1.0, 100}})
  {
    editor->SetParameterFromPlug(kMasterVolume, v);
    int x, y, w, h;
    ASSERT_TRUE(editor->DrawDirty(x, y, w, h));
    EXPECT_EQ(Mismatches(49, knob, frame, 1.0), 0) << "v " << v;
  }
}

TEST_F(EditorPixels, DisabledControlIsAQuarterOverTheBackground)
{
  const ImageStrip knob = LoadImageStrip(102, "knob middle.png", 100);
  ASSERT_TRUE(editor->GetControl(6)->IsDisabled()); // oscillator 2 coarse, silent at the default mix
  ASSERT_EQ(editor->GetControl(6)->Frame(), 51);
  EXPECT_EQ(Mismatches(6, knob, 51, 0.25), 0);
  EXPECT_GT(Mismatches(6, knob, 51, 1.0), 20);

  plug.SetParameterFromHost(kOscMix, 0.5);
  int x, y, w, h;
  ASSERT_TRUE(editor->DrawDirty(x, y, w, h));
  EXPECT_EQ(Mismatches(6, knob, 51, 1.0), 0);
}

TEST_F(EditorPixels, FaderHandleLiesOverItsTrackOverTheBackground)
{
  const ImageStrip handle = LoadImageStrip(104, "slider.png", 1);
  const ImageStrip track = LoadImageStrip(105, "sliderbg.png", 1);
  // The mix fader at 1: handle rows 64..71 at x 362..386; its track at 366, 60.
  int bad = 0;
  for (int y = 60; y < 148; ++y)
    for (int x = 362; x < 387; ++x)
    {
      uint32_t expected = background.PixelAt(x, y);
      expected = Over(track.PixelAt(x - 366, y - 60), expected, 1.0);
      if (y >= 64 && y < 72)
        expected = Over(handle.PixelAt(x - 362, y - 64), expected, 1.0);
      bad += Near(At(x, y), expected) ? 0 : 1;
    }
  EXPECT_EQ(bad, 0);
}

TEST_F(EditorPixels, DirtyRedrawTouchesOnlyChangedControlsAndMatchesAFullRedraw)
{
  int x, y, w, h;
  EXPECT_FALSE(editor->DrawDirty(x, y, w, h)); // nothing changed since the full draw

  // One control: exactly its rectangle is redrawn.
  editor->SetParameterFromPlug(kMasterVolume, 0.9);
  ASSERT_TRUE(editor->DrawDirty(x, y, w, h));
  EXPECT_EQ((IRect{x, y, x + w, y + h}), editor->GetControl(49)->Rect());

  // Several, overlapping others (the mix fader over its track): the partial
  // redraws leave the same picture a full redraw gives.
  plug.SetParameterFromHost(kOscMix, 0.2); // also enables oscillator 2's row
  plug.SetParameterFromHost(kOsc1Wave, 0.6);
  ASSERT_TRUE(editor->DrawDirty(x, y, w, h));
  const std::vector<uint32_t> partial = Pixels();
  RenderAll();
  EXPECT_TRUE(partial == Pixels());
}
