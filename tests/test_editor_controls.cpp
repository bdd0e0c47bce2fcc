// The editor's controls as the built plug-in lays them out, driven through the
// editor's mouse routing the way its window drives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "EditorFixture.h"
#include "EditorProbe.h"
#include "IGraphicsWin.h"
#include "Orbisyn.h"
#include "TestSupport.h"

using namespace framework;

namespace
{

using editor_test::Ctrl;
using editor_test::Left;
using editor_test::Right;
using editor_test::Shift;
using EditorControls = editor_test::EditorFixture;

// What a control looks like to the layout test, worked out by KindOf from its class and width.
enum class Kind
{
  kBackground,
  kTrack,
  kSelector,
  kKnob,
  kFader,
};

// The casts go from the particular control classes to IBitmapControl, so a class that also counts
// as an IBitmapControl is still told apart by its own type. A null pointer fails each cast and
// comes out as kBackground, so callers must check for null first.
Kind KindOf(IControl* control)
{
  if (dynamic_cast<IFaderControl*>(control))
    return Kind::kFader;
  if (dynamic_cast<IKnobMultiControl*>(control))
    return Kind::kKnob;
  if (dynamic_cast<ISwitchControl*>(control))
    return Kind::kSelector;
  // The background and the fader tracks are both bitmap controls without a class of their own.
  // Only the width separates them: 896 is the full editor, a track is 17 wide.
  if (dynamic_cast<IBitmapControl*>(control))
    return control->Rect().W() == 896 ? Kind::kBackground : Kind::kTrack;
  return Kind::kBackground;
}

// The selectors by control index, with the number of values of their parameter.
constexpr std::pair<int, int> kSelectors[] = {{1, 6}, {5, 6}, {11, 3}, {14, 2}, {47, 3}};

} // namespace

// The position of a row in the table is the control's index. The other tests rely on that order
// when they name controls by number: 1 is the first wave selector, 6 the second coarse knob, 10
// the mix fader and 49 the master volume. Inserting a control shifts those numbers and the ones in
// kSelectors.
TEST_F(EditorControls, LayoutHasEveryControlWhereTheArtworkExpectsIt)
{
  EXPECT_EQ(editor->Width(), 896);
  EXPECT_EQ(editor->Height(), 448);
  EXPECT_EQ(editor->TimerIntervalMs(), 8);

  struct Row
  {
    Kind kind;
    // The top left corner in editor pixels, and the parameter the control edits, or -1 for artwork
    // that edits none.
    int x, y, param;
  };
  using K = Kind;
  // Each track comes just before its fader and sits 4 pixels right of and 4 above it. With 17
  // against 25 in width and 88 against 80 in height, the track is centred across the fader and
  // reaches 4 pixels past it at both ends.
  const Row rows[] = {
      {K::kBackground, 0, 0, -1},
      {K::kSelector, 88, 40, kOsc1Wave},
      {K::kKnob, 152, 40, kOsc1Coarse},
      {K::kKnob, 216, 40, kOsc1Fine},
      {K::kKnob, 280, 40, kOsc1Split},
      {K::kSelector, 88, 104, kOsc2Wave},
      {K::kKnob, 152, 104, kOsc2Coarse},
      {K::kKnob, 216, 104, kOsc2Fine},
      {K::kKnob, 280, 104, kOsc2Split},
      {K::kTrack, 366, 60, -1},
      {K::kFader, 362, 64, kOscMix},
      {K::kSelector, 88, 168, kFmMode},
      {K::kKnob, 152, 168, kFmCoarse},
      {K::kKnob, 216, 168, kFmFine},
      {K::kSelector, 88, 248, kFilterEnabled},
      {K::kKnob, 152, 248, kFilterCutoff},
      {K::kKnob, 216, 248, kFilterResonance},
      {K::kKnob, 280, 248, kFilterKeyTrack},
      {K::kTrack, 486, 88, -1},
      {K::kFader, 482, 92, kVolEnvA},
      {K::kTrack, 518, 88, -1},
      {K::kFader, 514, 92, kVolEnvD},
      {K::kTrack, 550, 88, -1},
      {K::kFader, 546, 92, kVolEnvS},
      {K::kTrack, 582, 88, -1},
      {K::kFader, 578, 92, kVolEnvR},
      {K::kTrack, 614, 88, -1},
      {K::kFader, 610, 92, kVolEnvV},
      {K::kTrack, 486, 226, -1},
      {K::kFader, 482, 230, kModEnvA},
      {K::kTrack, 518, 226, -1},
      {K::kFader, 514, 230, kModEnvD},
      {K::kTrack, 550, 226, -1},
      {K::kFader, 546, 230, kModEnvS},
      {K::kTrack, 582, 226, -1},
      {K::kFader, 578, 230, kModEnvR},
      {K::kTrack, 614, 226, -1},
      {K::kFader, 610, 230, kModEnvV},
      {K::kKnob, 684, 54, kVibratoAmount},
      {K::kKnob, 748, 54, kVibratoFrequency},
      {K::kKnob, 812, 54, kVibratoDelay},
      {K::kKnob, 684, 202, kVolEnvFm},
      {K::kKnob, 748, 202, kModEnvFm},
      {K::kKnob, 812, 202, kVibratoFm},
      {K::kKnob, 684, 266, kVolEnvCutoff},
      {K::kKnob, 748, 266, kModEnvCutoff},
      {K::kKnob, 812, 266, kVibratoCutoff},
      {K::kSelector, 24, 360, kVoiceMode},
      {K::kKnob, 88, 360, kGlideSpeed},
      {K::kKnob, 152, 360, kMasterVolume},
  };
  // This has to stop the test on a mismatch, because the loop below indexes both the editor and
  // the table up to 50.
  ASSERT_EQ(editor->NControls(), 50);
  for (int i = 0; i < 50; ++i)
  {
    const Row& row = rows[i];
    IControl* control = Control(i);
    ASSERT_NE(control, nullptr) << i;
    EXPECT_EQ(KindOf(control), row.kind) << i;
    EXPECT_EQ(control->ParamIndex(), row.param) << i;
    // Sizes depend on the kind alone, so the table leaves them out. The mix fader at 362, 64 must
    // therefore cover 362, 64 to 387, 144.
    const int w = row.kind == K::kBackground ? 896 : row.kind == K::kTrack ? 17 : row.kind == K::kFader ? 25 : 64;
    const int h = row.kind == K::kBackground ? 448 : row.kind == K::kTrack ? 88 : row.kind == K::kFader ? 80 : 64;
    EXPECT_EQ(control->Rect(), (IRect{row.x, row.y, row.x + w, row.y + h})) << i;
  }
  // The selectors have exactly as many frames as their parameter has values.
  for (auto [index, values] : kSelectors)
  {
    // Frames count from 1, so the full value shows the last frame and its number equals the number
    // of frames.
    Control(index)->SetValueFromPlug(1.0);
    EXPECT_EQ(Control(index)->Frame(), values) << index;
  }
}

// The values here are on the control's own 0 to 1 scale, whatever the range of the parameter. A
// selector with 6 values at 0.5 gives int(5 * 0.5 + 0.5) + 1 = 4, and one with 2 values changes
// frame exactly at 0.5.
TEST_F(EditorControls, FrameFollowsTheValueAndValuesAreLimited)
{
  struct Case
  {
    int control;
    double v;
    int frame;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {49, 0.0, 1},  {49, 0.5, 51},  {49, 1.0, 100}, {49, 0.004, 1}, {49, 0.006, 2}, // 99 * v + 0.5, truncated
      {49, -1.0, 1}, {49, 1.7, 100}, {49, nan, 100},                                 // limited; a NaN is ignored
      {1, 0.2, 2},   {1, 0.5, 4},    {11, 0.5, 2},   {14, 0.49, 1},  {14, 0.5, 2},
  };
  // The order of the cases matters for the NaN: it is expected to leave frame 100 standing, which
  // the case before it has set by limiting 1.7 to 1. Comparisons with NaN are false, so the range
  // checks would also fail if one were stored.
  for (const Case& c : cases)
  {
    editor->SetParameterFromPlug(Control(c.control)->ParamIndex(), c.v);
    EXPECT_EQ(Control(c.control)->Frame(), c.frame) << c.control << " at " << c.v;
    EXPECT_GE(Control(c.control)->Value(), 0.0);
    EXPECT_LE(Control(c.control)->Value(), 1.0);
  }
}

TEST_F(EditorControls, SelectorsStepThroughTheirValuesAndWrap)
{
  // Noise goes back to the sine with one click.
  SetFromHost(kOsc1Wave, 1.0);
  // SetFromHost takes the 0 to 1 scale while Value reads the parameter's own units, so 1.0 on six
  // values is the last one, 5.
  ASSERT_EQ(Value(kOsc1Wave), 5.0);
  Click(1);
  EXPECT_EQ(Value(kOsc1Wave), 0.0);
  EXPECT_EQ(Control(1)->Value(), 0.0);
  EXPECT_EQ(Control(1)->Frame(), 1);

  // N clicks of any kind return every selector to where it started, one value
  // at a time. Oscillator 2 is heard only below a mix of 1.
  SetFromHost(kOscMix, 0.5);
  for (auto [index, values] : kSelectors)
  {
    // Starting from the current value keeps the check independent of each selector's default.
    const int param = Control(index)->ParamIndex();
    const double start = Value(param);
    // With three or more values the clicks cover left, right and double in turn. The selector with
    // two values gets just the left and the right one.
    for (int click = 1; click <= values; ++click)
    {
      // The double click is sent as its own event followed by the release, and must count as one
      // step like a plain click.
      if (click % 3 == 1)
        Click(index);
      else if (click % 3 == 2)
        Click(index, Right());
      else
      {
        editor->OnMouseDoubleClick(CentreX(index), CentreY(index), Left());
        editor->OnMouseUp(CentreX(index), CentreY(index), Left());
      }
      // The expected value wraps at the number of values: from 0 with 6 values, clicks 1 to 5 give
      // 1 to 5 and click 6 gives 0.
      EXPECT_EQ(Value(param), std::fmod(start + click, values)) << "selector " << index << " click " << click;
    }
    EXPECT_TRUE(editor->TextEntryRect().Empty()) << "a right click on a selector steps it";
  }

  // The wheel does nothing on a selector or a track.
  const double wave = Value(kOsc1Wave);
  Wheel(1, 240);
  editor->OnMouseWheel(370, 61, Left(), 240); // the mix track's top edge, above its fader
  EXPECT_EQ(Value(kOsc1Wave), wave);
  EXPECT_EQ(Value(kOscMix), 0.5);
}

// The handle is 8 tall in a travel of 80, which leaves 72 pixels for its top edge. The top is 64 +
// (1 - v) * 72, so 0.25 puts it at 64 + 54 = 118.
TEST_F(EditorControls, FaderHandleAndPointerFollowEachOther)
{
  IControl* mix = Control(10); // x 362, y 64, travel 80, handle 8 tall
  for (auto [v, top] : {std::pair{1.0, 64}, {0.0, 136}, {0.5, 100}, {0.25, 118}})
  {
    editor->SetParameterFromPlug(kOscMix, v);
    // The drawn rectangle is the handle alone, while the control's own rectangle stays the full 25
    // x 80.
    EXPECT_EQ(mix->DrawnRect(), (IRect{362, top, 387, top + 8})) << v;
  }

  struct Case
  {
    int y;
    double v;
  };
  // v = 1 - (y - 64 - 4) / 72, limited to 0..1.
  const Case clicks[] = {{64, 1.0}, {68, 1.0}, {104, 0.5}, {140, 0.0}, {143, 0.0}, {86, 1.0 - 18.0 / 72.0}};
  // The pointer takes the handle by its middle, hence the 4 in the formula. At y 86 that is 1 - 18
  // / 72 = 0.75; at 64 and 143 the result falls outside 0 to 1 and is limited.
  for (const Case& c : clicks)
  {
    ClickAt(370, c.y);
    EXPECT_DOUBLE_EQ(mix->Value(), c.v) << c.y;
    EXPECT_DOUBLE_EQ(Value(kOscMix), c.v) << c.y;
  }

  // A drag keeps following the pointer, also outside the fader.
  editor->OnMouseDown(370, 140, Left());
  // The press at 140 has set the fader to 0, and the drag to 104 must give the same 0.5 as a click
  // there.
  editor->OnMouseDrag(370, 104, 0, -36, Left());
  EXPECT_DOUBLE_EQ(Value(kOscMix), 0.5);
  editor->OnMouseDrag(370, 0, 0, -104, Left());
  EXPECT_EQ(Value(kOscMix), 1.0);
  editor->OnMouseUp(370, 0, Left());
}

TEST_F(EditorControls, DoubleClickReturnsToTheValueReceivedAtInstall)
{
  ClickAt(370, 104);
  ASSERT_DOUBLE_EQ(Value(kOscMix), 0.5);
  SetFromHost(kOscMix, 0.3); // later values do not move the default
  DoubleClick(10);
  EXPECT_EQ(Value(kOscMix), 1.0);
  EXPECT_EQ(Control(10)->Value(), 1.0);

  DragBy(49, -64);
  // Without this check the double click could pass by finding the knob still at its default.
  ASSERT_NE(Value(kMasterVolume), 0.25);
  DoubleClick(49);
  EXPECT_DOUBLE_EQ(Value(kMasterVolume), 0.25);
}

// A drag of 256 pixels covers the whole range, so 64 up adds 0.25. The wheel counts whole notches
// of 120, each worth 0.01, and drops a remainder, so 119 does nothing. Shift or Ctrl makes both
// ten times finer.
TEST_F(EditorControls, KnobDragAndWheelSteps)
{
  struct Case
  {
    const char* what;
    bool wheel;
    int amount; // drag: pixels down; wheel: delta
    MouseMods mods;
    double change;
  };
  const Case cases[] = {
      {"drag up 64", false, -64, Left(), 0.25},         {"drag down 32", false, 32, Left(), -0.125},
      {"shift drag", false, -64, Shift(), 0.025},       {"ctrl drag", false, -64, Ctrl(), 0.025},
      {"drag past the top", false, -1000, Left(), 0.5}, {"one notch", true, 120, Left(), 0.01},
      {"two notches", true, 240, Left(), 0.02},         {"notch down", true, -120, Left(), -0.01},
      {"less than a notch", true, 119, Left(), 0.0},    {"shift notch", true, 120, Shift(), 0.001},
      {"ctrl three down", true, -360, Ctrl(), -0.003},
  };
  for (const Case& c : cases)
  {
    // Each change is measured from the middle, so the knob goes back there before every case. It
    // also leaves just 0.5 of room, which is where the long drag stops.
    SetFromHost(kMasterVolume, 0.5);
    if (c.wheel)
      Wheel(49, c.amount, c.mods);
    else
      DragBy(49, c.amount, c.mods);
    EXPECT_NEAR(Control(49)->Value(), 0.5 + c.change, 1e-12) << c.what;
    // The master volume runs from 0 to 0.5 in its own units, half of the knob's value.
    EXPECT_NEAR(Value(kMasterVolume), 0.5 * (0.5 + c.change), 1e-12) << c.what;
  }
}

TEST_F(EditorControls, DisabledKnobPassesTheMouseToTheBackground)
{
  // Oscillator 2 is silent at the default mix of 1, so its coarse knob is off.
  IControl* coarse = Control(6);
  ASSERT_TRUE(coarse->IsDisabled());
  // Hit testing skips a disabled control and finds what lies beneath it, here the full-size
  // background.
  EXPECT_EQ(editor->ControlAt(CentreX(6), CentreY(6)), Control(0));
  const double v = coarse->Value();

  Click(6);
  DragBy(6, -64);
  Wheel(6, 480);
  DoubleClick(6);
  Click(6, Right());
  EXPECT_EQ(coarse->Value(), v);
  EXPECT_EQ(Value(kOsc2Coarse), 0.0);
  EXPECT_TRUE(editor->TextEntryRect().Empty());

  // Enabled, the same drag moves it: 0.25 of 48 semitones.
  SetFromHost(kOscMix, 0.5);
  // Raising the mix through the host must enable the knob by itself, with no mouse event in
  // between.
  ASSERT_FALSE(coarse->IsDisabled());
  DragBy(6, -64);
  EXPECT_EQ(Value(kOsc2Coarse), 12.0);
}

// Typed text is in the parameter's own units, so 0.4 moves the master volume knob to 0.8. Text
// that is refused closes nothing but the edit: the value from before stays.
TEST_F(EditorControls, RightClickOpensATextEntryCentredOnKnobsAndFaders)
{
  Click(49, Right());
  EXPECT_EQ(editor->TextEntryRect(), (IRect{164, 384, 204, 400})); // 40 x 16 within 152, 360, 64 x 64
  editor->OnTextEntryDone("0.4");
  EXPECT_DOUBLE_EQ(Value(kMasterVolume), 0.4);
  EXPECT_DOUBLE_EQ(Control(49)->Value(), 0.8);
  EXPECT_TRUE(editor->TextEntryRect().Empty());

  Click(10, Right());
  // The entry is wider than the fader and hangs over it by 7 pixels on the left and 8 on the
  // right.
  EXPECT_EQ(editor->TextEntryRect(), (IRect{355, 96, 395, 112})); // centred on 362, 64, 25 x 80
  editor->OnTextEntryDone("not a number");
  EXPECT_EQ(Value(kOscMix), 1.0);
  EXPECT_EQ(Control(10)->Value(), 1.0);

  // A comma is a decimal mark too; a number with more after it is refused.
  Click(49, Right());
  editor->OnTextEntryDone("0,3");
  EXPECT_DOUBLE_EQ(Value(kMasterVolume), 0.3);
  Click(49, Right());
  editor->OnTextEntryDone("0.1 loud");
  EXPECT_DOUBLE_EQ(Value(kMasterVolume), 0.3);
}

// The same kind of drag as in the fixture tests, sent through the plug-in's dispatcher, so that
// the calls reaching the host can be checked as well.
TEST(EditorControlsThroughTheLibrary, EditsAreOneGestureTheHostHearsOf)
{
  test::LoadedPlugin plugin;
  plugin.Prepare();
  auto probe = [&](intptr_t command, void* ptr)
  { return plugin.Dispatch(kEditorProbeOpcode, kEditorProbeId, command, ptr); };
  ASSERT_EQ(probe(kProbeControlCount, nullptr), 50);

  // The index goes in, and the probe fills in the rectangle, value and frame.
  EditorProbeControlState state{};
  state.index = 49;
  ASSERT_EQ(probe(kProbeControlState, &state), 1);
  const int x = (state.left + state.right) / 2, y = (state.top + state.bottom) / 2;
  // Calls recorded up to here belong to loading and preparing the plug-in, so the check starts
  // after them.
  const size_t before = plugin.Calls().size();
  for (EditorProbeMouse event : {EditorProbeMouse{kProbeMouseDown, x, y, 0, 0, 0, 0, 0, 0},
                                 EditorProbeMouse{kProbeMouseDrag, x, y - 32, 0, -32, 0, 0, 0, 0},
                                 EditorProbeMouse{kProbeMouseDrag, x, y - 64, 0, -32, 0, 0, 0, 0},
                                 EditorProbeMouse{kProbeMouseUp, x, y - 64, 0, 0, 0, 0, 0, 0}})
    ASSERT_EQ(probe(kProbeMouse, &event), 1);

  std::vector<int32_t> opcodes;
  const std::vector<test::HostCall> calls = plugin.Calls();
  for (size_t i = before; i < calls.size(); ++i)
  {
    // Other calls to the host may come in between and are passed over. What counts is the order of
    // these three.
    if (calls[i].opcode == vst::kHostBeginEdit || calls[i].opcode == vst::kHostEndEdit ||
        calls[i].opcode == vst::kHostAutomate)
    {
      EXPECT_EQ(calls[i].index, kMasterVolume);
      opcodes.push_back(calls[i].opcode);
    }
  }
  // The press opens the gesture without changing the value, each of the two drags reports once,
  // and the release closes it.
  EXPECT_EQ(opcodes,
            (std::vector<int32_t>{vst::kHostBeginEdit, vst::kHostAutomate, vst::kHostAutomate, vst::kHostEndEdit}));
  ASSERT_EQ(probe(kProbeControlState, &state), 1);
  EXPECT_DOUBLE_EQ(state.value, 0.75);
  EXPECT_EQ(state.frame, 75); // int(99 * 0.75 + 0.5) + 1
  // The host sees the 0 to 1 scale, so this is 0.75 and not the 0.375 of the parameter's own
  // units. The tolerance allows for the float.
  EXPECT_NEAR(plugin.effect->getParameter(plugin.effect, kMasterVolume), 0.75f, 1e-6);

  // Requests the probe cannot serve are answered with 0.
  EXPECT_EQ(plugin.Dispatch(kEditorProbeOpcode, 0, kProbeControlCount), 0);
  EXPECT_EQ(probe(kProbeRender, nullptr), 0);
  EXPECT_EQ(probe(999, &state), 0);
  // Valid indices end at 49.
  state.index = 50;
  EXPECT_EQ(probe(kProbeControlState, &state), 0);
  EditorProbeMouse bad{77, x, y, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(probe(kProbeMouse, &bad), 0);
}

TEST(EditorControlsThroughTheLibrary, ClosingTheEditorEndsAHeldGestureAndItsTextEntry)
{
  test::LoadedPlugin plugin;
  plugin.Prepare();
  auto probe = [&](intptr_t command, void* ptr)
  { return plugin.Dispatch(kEditorProbeOpcode, kEditorProbeId, command, ptr); };
  EditorProbeControlState state{};
  state.index = 49;
  ASSERT_EQ(probe(kProbeControlState, &state), 1);
  const int x = (state.left + state.right) / 2, y = (state.top + state.bottom) / 2;

  // The host closes the editor while the knob is held: its gesture still ends.
  EditorProbeMouse press{kProbeMouseDown, x, y, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(probe(kProbeMouse, &press), 1);
  // No release is sent, so the end of the gesture can come only from closing.
  plugin.Dispatch(vst::kEffEditClose);
  std::vector<int32_t> opcodes;
  for (const test::HostCall& call : plugin.Calls())
    if (call.opcode == vst::kHostBeginEdit || call.opcode == vst::kHostEndEdit)
      opcodes.push_back(call.opcode);
  // The whole call list is searched, which also shows that no gesture was begun before the press.
  EXPECT_EQ(opcodes, (std::vector<int32_t>{vst::kHostBeginEdit, vst::kHostEndEdit}));

  // An entry open when the editor closes takes no text afterwards.
  press.right = 1;
  ASSERT_EQ(probe(kProbeMouse, &press), 1);
  plugin.Dispatch(vst::kEffEditClose);
  const char* text = "0.1";
  // The probe receives the address of the text pointer. Had the entry still been open, 0.1 would
  // have set the host's value to 0.2 instead of leaving 0.5.
  EXPECT_EQ(probe(kProbeTextEntry, &text), 0);
  EXPECT_NEAR(plugin.effect->getParameter(plugin.effect, kMasterVolume), 0.5f, 1e-6);
}

TEST(EditorProbe, LeavesAnOpenWindowToItsOwnThread)
{
  // A window that is open draws and takes the mouse on its own thread.
  struct ShownEditor : IGraphics
  {
    using IGraphics::IGraphics;
    bool WindowIsOpen() const override { return true; }
  };
  ShownEditor editor(nullptr, 896, 448, 120);
  EditorProbeFrame frame{};
  // An ordinary press within the editor's bounds, so the refusal is due to the open window and not
  // to the request.
  EditorProbeMouse event{kProbeMouseDown, 10, 10, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(editor.Probe(kProbeRender, &frame), 0);
  EXPECT_EQ(editor.Probe(kProbeMouse, &event), 0);
  // The refused render must not have handed out a pixel pointer either.
  EXPECT_EQ(frame.pixels, nullptr);
}
