// The editor at each of its scales: the artwork drawn for the scale, the
// layout and the mouse in that scale's pixels, the same control states as at
// scale 1 after the same actions, and a picture as sharp as scale 1's.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "EditorProbe.h"
#include "EditorScale.h"
#include "IGraphicsWin.h"
#include "ImageStrip.h"
#include "Orbisyn.h"
#include "SystemScale.h"

using namespace framework;

namespace
{

using editor_test::Left;
using editor_test::Right;

struct ImageCase
{
  int id;
  const char* path;
  int width;
  int height;
  int frames;
};

// The nine images at scale 1.
const ImageCase kImages[] = {
    {100, "bg.png", 896, 448, 1},
    {101, "knob left.png", 64, 6400, 100},
    {102, "knob middle.png", 64, 6400, 100},
    {103, "knob right.png", 64, 6400, 100},
    {104, "slider.png", 25, 8, 1},
    {105, "sliderbg.png", 17, 88, 1},
    {106, "waveforms.png", 64, 384, 6},
    {107, "switch.png", 64, 128, 2},
    {108, "fm.png", 64, 192, 3},
};

class AtEveryScale : public ::testing::TestWithParam<int>
{
protected:
  double Scale() const { return kEditorScales[GetParam()]; }
  int Px(int v) const { return ScaledPixels(v, Scale()); }
};

std::string ScaleName(const ::testing::TestParamInfo<int>& info)
{
  std::string name = std::to_string(static_cast<int>(kEditorScales[info.param] * 100));
  return "percent" + name;
}

// Everything a user sees of a control's state.
struct ControlState
{
  double value;
  bool disabled;
  int frame;
};

std::vector<ControlState> States(const IGraphics& editor)
{
  std::vector<ControlState> out;
  for (int i = 0; i < editor.NControls(); ++i)
  {
    const IControl* c = editor.GetControl(i);
    out.push_back({c->Value(), c->IsDisabled(), c->Frame()});
  }
  return out;
}

// The same gestures at any scale, given in scale-1 coordinates and sent in
// the scale's pixels: a click on oscillator 2's waveform selector, a knob
// dragged up by 40 scale-1 pixels, a click at the middle of a fader's travel,
// two wheel notches on the resonance, and the filter switched on first so
// that the resonance takes the wheel.
void Play(IGraphics& editor, double scale)
{
  auto at = [scale](int v) { return ScaledPixels(v, scale); };
  editor.OnMouseDown(at(88 + 32), at(248 + 32), Left()); // filter on
  editor.OnMouseUp(at(88 + 32), at(248 + 32), Left());
  editor.OnMouseDown(at(88 + 32), at(40 + 32), Left()); // oscillator 1 waveform
  editor.OnMouseUp(at(88 + 32), at(40 + 32), Left());
  // The master volume knob, 40 pixels up in steps of 8.
  editor.OnMouseDown(at(152 + 32), at(360 + 32), Left());
  for (int step = 1; step <= 5; ++step)
    editor.OnMouseDrag(at(152 + 32), at(360 + 32 - 8 * step), 0, -at(8), Left());
  editor.OnMouseUp(at(152 + 32), at(360 + 32 - 40), Left());
  // The sustain fader (y 92, travel 80, handle 8): a click at its middle.
  editor.OnMouseDown(at(546 + 12), at(92 + 40), Left());
  editor.OnMouseUp(at(546 + 12), at(92 + 40), Left());
  editor.OnMouseWheel(at(216 + 32), at(248 + 32), Left(), 240);
}

// Luminance of a 0x00RRGGBB pixel.
double Luma(uint32_t p)
{
  return 0.299 * ((p >> 16) & 0xff) + 0.587 * ((p >> 8) & 0xff) + 0.114 * (p & 0xff);
}

// How many pixels an edge takes, inverted: the energy-weighted mean step
// between neighbours, sum d^2 / sum |d| over horizontal and vertical
// neighbours. A step of contrast C spread over k pixels scores C / k, so a
// picture drawn sharp at its size scores about what scale 1 scores, and one
// enlarged by interpolation about half.
double EdgeSharpness(const std::vector<double>& luma, int width, int height)
{
  double squares = 0.0, sum = 0.0;
  for (int y = 0; y + 1 < height; ++y)
    for (int x = 0; x + 1 < width; ++x)
    {
      const double here = luma[static_cast<size_t>(y) * width + x];
      for (double d :
           {luma[static_cast<size_t>(y) * width + x + 1] - here, luma[static_cast<size_t>(y + 1) * width + x] - here})
      {
        squares += d * d;
        sum += std::fabs(d);
      }
    }
  return sum > 0.0 ? squares / sum : 0.0;
}

// The picture enlarged twice by bilinear interpolation between pixel centres.
std::vector<double> Bilinear2x(const std::vector<double>& in, int width, int height)
{
  std::vector<double> out(static_cast<size_t>(width) * height * 4);
  auto src = [&](int x, int y)
  {
    x = x < 0 ? 0 : x >= width ? width - 1 : x;
    y = y < 0 ? 0 : y >= height ? height - 1 : y;
    return in[static_cast<size_t>(y) * width + x];
  };
  for (int y = 0; y < height * 2; ++y)
    for (int x = 0; x < width * 2; ++x)
    {
      const double fx = (x + 0.5) / 2.0 - 0.5, fy = (y + 0.5) / 2.0 - 0.5;
      const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
      const double tx = fx - x0, ty = fy - y0;
      out[static_cast<size_t>(y) * width * 2 + x] = (src(x0, y0) * (1 - tx) + src(x0 + 1, y0) * tx) * (1 - ty) +
                                                    (src(x0, y0 + 1) * (1 - tx) + src(x0 + 1, y0 + 1) * tx) * ty;
    }
  return out;
}

std::vector<double> Render(IGraphics& editor)
{
  editor.SetAllDirty();
  int x, y, w, h;
  editor.DrawDirty(x, y, w, h);
  std::vector<double> luma(static_cast<size_t>(editor.Width()) * editor.Height());
  for (size_t i = 0; i < luma.size(); ++i)
    luma[i] = Luma(editor.FrameBuffer()[i]);
  return luma;
}

} // namespace

TEST(EditorScaleChoice, ANonListedScaleTakesTheNearestListedOne)
{
  const double inf = std::numeric_limits<double>::infinity();
  const struct
  {
    double asked;
    double given;
  } cases[] = {
      {1.0, 1.0},  {1.1, 1.0}, {1.125, 1.0}, {1.2, 1.25}, {1.4, 1.5},  {1.6, 1.5},
      {1.8, 1.75}, {2.2, 2.0}, {2.3, 2.5},   {2.75, 2.5}, {2.8, 3.0},  {4.0, 3.0},
      {0.5, 1.0},  {0.0, 1.0}, {-2.0, 1.0},  {inf, 1.0},  {-inf, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kEditorScales[NearestScaleIndex(c.asked)], c.given) << c.asked;
}

TEST_P(AtEveryScale, EveryImageIsDrawnAtTheScaleWithItsFrames)
{
  for (const ImageCase& c : kImages)
  {
    const ImageStrip base = LoadImageStrip(c.id, c.path, c.frames);
    ASSERT_FALSE(base.Empty()) << c.path;
    const ImageStrip scaled = ScaledImageStrip(base, GetParam());
    ASSERT_FALSE(scaled.Empty()) << c.path;
    EXPECT_EQ(scaled.width, Px(c.width)) << c.path;
    EXPECT_EQ(scaled.height, Px(c.height)) << c.path;
    EXPECT_EQ(scaled.frameCount, c.frames) << c.path;
    // Knob and selector frames are whole pixels tall at every scale.
    EXPECT_EQ(scaled.FrameHeight() * c.frames, scaled.height) << c.path;
  }
}

TEST_P(AtEveryScale, LayoutFrameAndMouseFollowTheScale)
{
  Orbisyn reference(nullptr), scaled(nullptr);
  reference.OnHostOpen();
  scaled.OnHostOpen();
  IGraphicsWin& one = *reference.EditorWindow();
  IGraphicsWin& editor = *scaled.EditorWindow();
  editor.SetScale(Scale());
  EXPECT_EQ(editor.Scale(), Scale());
  EXPECT_EQ(editor.Width(), Px(896));
  EXPECT_EQ(editor.Height(), Px(448));

  ASSERT_EQ(editor.NControls(), one.NControls());
  for (int i = 0; i < editor.NControls(); ++i)
  {
    const IRect a = one.GetControl(i)->Rect(), b = editor.GetControl(i)->Rect();
    EXPECT_EQ(b.left, Px(a.left)) << "control " << i;
    EXPECT_EQ(b.top, Px(a.top)) << "control " << i;
    // The size is the scaled image's: within a pixel of the scaled size.
    EXPECT_LE(std::abs(b.W() - Px(a.W())), 1) << "control " << i;
    EXPECT_EQ(b.H(), Px(a.H())) << "control " << i;
  }

  Play(one, 1.0);
  Play(editor, Scale());
  const std::vector<ControlState> expected = States(one), got = States(editor);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
  {
    EXPECT_NEAR(got[i].value, expected[i].value, 1e-9) << "control " << i;
    EXPECT_EQ(got[i].disabled, expected[i].disabled) << "control " << i;
    EXPECT_EQ(got[i].frame, expected[i].frame) << "control " << i;
  }
  // The gestures really moved something, so equal states mean something.
  EXPECT_NE(expected[49].value, one.GetControl(49)->DefaultValue());

  // The text entry: 40 x 16 times the scale, centred on the knob.
  editor.OnMouseDown(Px(216 + 32), Px(248 + 32), Right());
  const IRect entry = editor.TextEntryRect();
  const IRect knob = editor.GetControl(16)->Rect();
  EXPECT_EQ(entry.W(), Px(40));
  EXPECT_EQ(entry.H(), Px(16));
  EXPECT_LE(std::abs((entry.left + entry.right) - (knob.left + knob.right)), 1);
  EXPECT_LE(std::abs((entry.top + entry.bottom) - (knob.top + knob.bottom)), 1);
}

TEST_P(AtEveryScale, DisabledControlsAreGreyedAtTheScale)
{
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  IGraphicsWin& editor = *plug.EditorWindow();
  editor.SetScale(Scale());
  const ImageStrip knob = ScaledImageStrip(LoadImageStrip(102, "knob middle.png", 100), GetParam());
  const ImageStrip background = ScaledImageStrip(LoadImageStrip(100, "bg.png", 1), GetParam());
  Render(editor);
  // Oscillator 2's coarse knob is disabled at the default mix: a quarter of
  // its frame over the background, at every pixel of its rectangle.
  ASSERT_TRUE(editor.GetControl(6)->IsDisabled());
  const IRect r = editor.GetControl(6)->Rect();
  const IRect band = knob.FrameRect(editor.GetControl(6)->Frame());
  int bad = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
    {
      const uint32_t src = knob.PixelAt(band.left + x - r.left, band.top + y - r.top);
      const uint32_t dst = background.PixelAt(x, y);
      const double a = (src >> 24) / 255.0 * 0.25;
      const uint32_t got = editor.FrameBuffer()[static_cast<size_t>(y) * editor.Width() + x];
      for (int shift : {16, 8, 0})
      {
        const double want = ((src >> shift) & 0xff) * a + ((dst >> shift) & 0xff) * (1 - a);
        bad += std::fabs(want - ((got >> shift) & 0xff)) > 1.0 ? 1 : 0;
      }
    }
  EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, AtEveryScale, ::testing::Range(0, kEditorScaleCount), ScaleName);

TEST(EditorScale, TwiceTheScaleIsDrawnSharpNotEnlarged)
{
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  IGraphicsWin& editor = *plug.EditorWindow();
  const std::vector<double> one = Render(editor);
  editor.SetScale(2.0);
  ASSERT_EQ(editor.Width(), 1792);
  const std::vector<double> two = Render(editor);
  const double enlarged = EdgeSharpness(Bilinear2x(one, 896, 448), 1792, 896);
  const double drawn = EdgeSharpness(two, 1792, 896);
  EXPECT_GT(drawn, 1.4 * enlarged) << "drawn " << drawn << ", enlarged " << enlarged;
}

TEST(EditorScale, BackAtScaleOneThePictureIsTheSameAsNeverScaled)
{
  Orbisyn fresh(nullptr), travelled(nullptr);
  fresh.OnHostOpen();
  travelled.OnHostOpen();
  travelled.EditorWindow()->SetScale(2.5);
  travelled.EditorWindow()->SetScale(1.3); // nearest is 1.25
  EXPECT_EQ(travelled.EditorWindow()->Width(), 1120);
  travelled.EditorWindow()->SetScale(1.0);
  ASSERT_EQ(travelled.EditorWindow()->Width(), 896);
  EXPECT_TRUE(Render(*fresh.EditorWindow()) == Render(*travelled.EditorWindow()));
  for (int i = 0; i < fresh.EditorWindow()->NControls(); ++i)
    EXPECT_EQ(fresh.EditorWindow()->GetControl(i)->Rect(), travelled.EditorWindow()->GetControl(i)->Rect()) << i;
}

namespace
{

constexpr int32_t kVendorSpecific = 50; // effVendorSpecific

struct SizeRequest
{
  int32_t width;
  intptr_t height;
};
std::vector<SizeRequest> sizeRequests;

intptr_t RecordingHost(vst::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float)
{
  if (opcode == vst::kHostSizeWindow)
    sizeRequests.push_back({index, value});
  return opcode == vst::kHostSizeWindow ? 1 : 0;
}

int32_t FourChars(const char* c)
{
  return static_cast<int32_t>((uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
                              (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3])));
}

struct HostScaleCase
{
  const char* request;
  float scale;
  int width;
  int height;
  bool resize; // the host is asked to resize
};

class HostScaleRequest : public ::testing::TestWithParam<HostScaleCase>
{
};

} // namespace

TEST_P(HostScaleRequest, SetsTheSizeTheHostIsAskedForAndEditGetRectReports)
{
  const HostScaleCase& c = GetParam();
  sizeRequests.clear();
  Orbisyn plug(&RecordingHost);
  vst::AEffect* e = plug.Effect();
  EXPECT_EQ(e->dispatcher(e, kVendorSpecific, FourChars(c.request), 0, nullptr, c.scale), 1);
  vst::ERect* rect = nullptr;
  ASSERT_EQ(e->dispatcher(e, vst::kEffEditGetRect, 0, 0, &rect, 0), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right - rect->left, c.width);
  EXPECT_EQ(rect->bottom - rect->top, c.height);
  if (c.resize)
  {
    ASSERT_EQ(sizeRequests.size(), 1u);
    EXPECT_EQ(sizeRequests[0].width, c.width);
    EXPECT_EQ(sizeRequests[0].height, c.height);
  }
  else
    EXPECT_TRUE(sizeRequests.empty());
}

const HostScaleCase kHostScaleCases[] = {
    {"PreS", 2.0f, 1792, 896, true}, {"AeCs", 1.5f, 1344, 672, true},  {"PreS", 1.3f, 1120, 560, true},
    {"PreS", 1.0f, 896, 448, false}, {"PreS", -3.0f, 896, 448, false}, {"PreS", 9.0f, 2688, 1344, true},
};

INSTANTIATE_TEST_SUITE_P(Requests, HostScaleRequest, ::testing::ValuesIn(kHostScaleCases));

TEST(SystemScaleRules, XftDpiAndGdkScale)
{
  const struct
  {
    const char* resources;
    double scale;
  } xcases[] = {
      {"Xft.dpi:\t192\n", 2.0},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
      {"Xft.dpi:\t120.5", 120.5 / 96.0},
      {"Xft.dpi:\t96\nXft.dpi:\t288\n", 3.0}, // the last one wins
      {"Xft.antialias:\t1\n", 0.0},
      {"Xft.dpi:\t\n", 0.0},
      {"Xft.dpi:\tlots\n", 0.0},
      {"Xft.dpi:\t192 dpi\n", 0.0},
      {"Xft.dpi:\t0\n", 0.0},
      {"Xft.dpi:\t99999999999999999999\n", 0.0},
      {"Xft.dpi:\t-192\n", 0.0},
      {"xft.dpi:\t192\n", 0.0},
      {"", 0.0},
      {nullptr, 0.0},
  };
  for (const auto& c : xcases)
    EXPECT_DOUBLE_EQ(ScaleFromXResources(c.resources), c.scale) << (c.resources ? c.resources : "(null)");

  const struct
  {
    const char* value;
    double scale;
  } gcases[] = {{"2", 2.0},    {"1", 1.0}, {"16", 16.0}, {"0", 0.0},  {"17", 0.0},
                {"1.5", 0.0},  {"", 0.0},  {"2x", 0.0},  {"-2", 0.0}, {"99999999999999999999", 0.0},
                {nullptr, 0.0}};
  for (const auto& c : gcases)
    EXPECT_DOUBLE_EQ(ScaleFromGdkScale(c.value), c.scale) << (c.value ? c.value : "(null)");
}

TEST_P(AtEveryScale, TheProbeDrawsAndTakesTheMouseAtTheScale)
{
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  vst::AEffect* e = plug.Effect();
  auto probe = [e](intptr_t command, void* ptr)
  { return e->dispatcher(e, kEditorProbeOpcode, kEditorProbeId, command, ptr, 0.0f); };
  const double scale = Scale();
  ASSERT_EQ(probe(kProbeSetScale, const_cast<double*>(&scale)), 1);
  EditorProbeFrame frame{};
  ASSERT_EQ(probe(kProbeRender, &frame), 1);
  EXPECT_EQ(frame.width, Px(896));
  EXPECT_EQ(frame.height, Px(448));
  ASSERT_NE(frame.pixels, nullptr);
  // The right panel's grey at the scaled place of a scale-1 pixel of it.
  EXPECT_EQ(frame.pixels[static_cast<size_t>(Px(300)) * frame.width + Px(890)], 0x333333u);

  // A click on oscillator 1's waveform selector, in the scale's pixels.
  for (int32_t kind : {kProbeMouseDown, kProbeMouseUp})
  {
    EditorProbeMouse mouse{};
    mouse.kind = kind;
    mouse.x = Px(120);
    mouse.y = Px(72);
    ASSERT_EQ(probe(kProbeMouse, &mouse), 1);
  }
  EditorProbeControlState state{};
  state.index = 1;
  ASSERT_EQ(probe(kProbeControlState, &state), 1);
  EXPECT_EQ(state.frame, 4); // the square, one on from the saw
  EXPECT_EQ(state.left, Px(88));
  EXPECT_EQ(state.top, Px(40));
  EXPECT_EQ(state.right - state.left, Px(64));
  // A scale that is no number changes nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(probe(kProbeSetScale, const_cast<double*>(&nan)), 1);
  EXPECT_EQ(plug.EditorWindow()->Width(), Px(896));
}
