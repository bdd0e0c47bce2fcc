/*
 * Builds the plug-in's window from two constant tables, one of images and one of controls, and
 * hands the finished editor to the plug-in. The background goes in first, then the image strips
 * are loaded into an array, then one pass over the control table creates the control class that
 * each row's kind selects. A row's position in that table fixes its control's index, and
 * UpdateOrbisynControlAvailability addresses controls by those numbers, so the order of the rows
 * is shared knowledge between the two functions.
 */
#include <array>
#include <iterator>
#include <memory>

#include "IGraphicsWin.h"
#include "IPlugBase.h"
#include "OrbisynEditor.h"
#include "ParameterIds.h"

using framework::EDirection;
using framework::IBitmapControl;
using framework::IFaderControl;
using framework::IGraphicsWin;
using framework::IKnobMultiControl;
using framework::ImageStrip;
using framework::IPlugBase;
using framework::ISwitchControl;
using framework::LoadImageStrip;

namespace
{

// The x and y of the control rows are positions within this area, so a change of size means going
// through the table as well.
constexpr int kEditorWidth = 896;
constexpr int kEditorHeight = 448;
constexpr int kEditorFps = 120;
constexpr double kKnobGearing = 4.0;
// Shared by all faders; the track image and the 4 pixel offset between track and fader rows are
// matched to it.
constexpr int kFaderTravel = 80;

// The images after the background, in the order they are loaded.
enum ImageId : int
{
  kBackgroundImage = 100,
  // The ids from here on count up by one, to 108 for kFmImage. A new image needs its enumerator
  // and its kImages row at the same place in both lists.
  kKnobLeftImage = 101,
  kKnobMiddleImage,
  kKnobRightImage,
  kFaderHandleImage,
  kFaderTrackImage,
  kWaveformsImage,
  kSwitchImage,
  kFmImage,
};

struct ImageRow
{
  int id;
  const char* path;
  int frames;
};

// Rows stand in the order of their enumerators, because a strip is found by its id's distance from
// kKnobLeftImage and not by a search. Swapping two rows here alone would give controls the wrong
// picture.
constexpr ImageRow kImages[] = {
    {kKnobLeftImage, "resources/img/knob left.png", 100},   {kKnobMiddleImage, "resources/img/knob middle.png", 100},
    {kKnobRightImage, "resources/img/knob right.png", 100}, {kFaderHandleImage, "resources/img/slider.png", 1},
    {kFaderTrackImage, "resources/img/sliderbg.png", 1},    {kWaveformsImage, "resources/img/waveforms.png", 6},
    {kSwitchImage, "resources/img/switch.png", 2},          {kFmImage, "resources/img/fm.png", 3},
};

// Selects the control class in BuildOrbisynEditor. A new kind needs a case in the switch there,
// otherwise its rows attach nothing and the indices of all later controls move down.
enum class Kind
{
  kTrack,
  kSelector,
  kKnob,
  kFader,
};

struct ControlRow
{
  Kind kind;
  int x;
  int y;
  int param; // -1 for none
  // An ImageId from kKnobLeftImage on; the background's id lies below that and would index outside
  // the strips.
  int image;
};

constexpr int kNone = -1;

// Controls 1 to 49 in attach order (index 0 is the background). Each fader's
// track stands 4 pixels right of and above it, framing the fader's travel.
constexpr ControlRow kControls[] = {
    // Oscillator 1
    {Kind::kSelector, 88, 40, kOsc1Wave, kWaveformsImage}, // 1
    {Kind::kKnob, 152, 40, kOsc1Coarse, kKnobMiddleImage}, // 2
    {Kind::kKnob, 216, 40, kOsc1Fine, kKnobMiddleImage},   // 3
    {Kind::kKnob, 280, 40, kOsc1Split, kKnobMiddleImage},  // 4
    // Oscillator 2
    {Kind::kSelector, 88, 104, kOsc2Wave, kWaveformsImage}, // 5
    {Kind::kKnob, 152, 104, kOsc2Coarse, kKnobMiddleImage}, // 6
    {Kind::kKnob, 216, 104, kOsc2Fine, kKnobMiddleImage},   // 7
    {Kind::kKnob, 280, 104, kOsc2Split, kKnobMiddleImage},  // 8
    // Mix
    {Kind::kTrack, 366, 60, kNone, kFaderTrackImage},    // 9
    {Kind::kFader, 362, 64, kOscMix, kFaderHandleImage}, // 10
    // FM
    {Kind::kSelector, 88, 168, kFmMode, kFmImage},      // 11
    {Kind::kKnob, 152, 168, kFmCoarse, kKnobLeftImage}, // 12
    {Kind::kKnob, 216, 168, kFmFine, kKnobMiddleImage}, // 13
    // Filter
    {Kind::kSelector, 88, 248, kFilterEnabled, kSwitchImage},   // 14
    {Kind::kKnob, 152, 248, kFilterCutoff, kKnobRightImage},    // 15
    {Kind::kKnob, 216, 248, kFilterResonance, kKnobLeftImage},  // 16
    {Kind::kKnob, 280, 248, kFilterKeyTrack, kKnobMiddleImage}, // 17
    // Volume envelope
    {Kind::kTrack, 486, 88, kNone, kFaderTrackImage},     // 18
    {Kind::kFader, 482, 92, kVolEnvA, kFaderHandleImage}, // 19
    {Kind::kTrack, 518, 88, kNone, kFaderTrackImage},     // 20
    {Kind::kFader, 514, 92, kVolEnvD, kFaderHandleImage}, // 21
    {Kind::kTrack, 550, 88, kNone, kFaderTrackImage},     // 22
    {Kind::kFader, 546, 92, kVolEnvS, kFaderHandleImage}, // 23
    {Kind::kTrack, 582, 88, kNone, kFaderTrackImage},     // 24
    {Kind::kFader, 578, 92, kVolEnvR, kFaderHandleImage}, // 25
    {Kind::kTrack, 614, 88, kNone, kFaderTrackImage},     // 26
    {Kind::kFader, 610, 92, kVolEnvV, kFaderHandleImage}, // 27
    // Modulation envelope
    {Kind::kTrack, 486, 226, kNone, kFaderTrackImage},     // 28
    {Kind::kFader, 482, 230, kModEnvA, kFaderHandleImage}, // 29
    {Kind::kTrack, 518, 226, kNone, kFaderTrackImage},     // 30
    {Kind::kFader, 514, 230, kModEnvD, kFaderHandleImage}, // 31
    {Kind::kTrack, 550, 226, kNone, kFaderTrackImage},     // 32
    {Kind::kFader, 546, 230, kModEnvS, kFaderHandleImage}, // 33
    {Kind::kTrack, 582, 226, kNone, kFaderTrackImage},     // 34
    {Kind::kFader, 578, 230, kModEnvR, kFaderHandleImage}, // 35
    {Kind::kTrack, 614, 226, kNone, kFaderTrackImage},     // 36
    {Kind::kFader, 610, 230, kModEnvV, kFaderHandleImage}, // 37
    // Vibrato
    {Kind::kKnob, 684, 54, kVibratoAmount, kKnobMiddleImage},  // 38
    {Kind::kKnob, 748, 54, kVibratoFrequency, kKnobLeftImage}, // 39
    {Kind::kKnob, 812, 54, kVibratoDelay, kKnobLeftImage},     // 40
    // Modulation targets: FM row, then cutoff row
    {Kind::kKnob, 684, 202, kVolEnvFm, kKnobMiddleImage},      // 41
    {Kind::kKnob, 748, 202, kModEnvFm, kKnobMiddleImage},      // 42
    {Kind::kKnob, 812, 202, kVibratoFm, kKnobMiddleImage},     // 43
    {Kind::kKnob, 684, 266, kVolEnvCutoff, kKnobMiddleImage},  // 44
    {Kind::kKnob, 748, 266, kModEnvCutoff, kKnobMiddleImage},  // 45
    {Kind::kKnob, 812, 266, kVibratoCutoff, kKnobMiddleImage}, // 46
    // Voice mode, glide and volume
    {Kind::kSelector, 24, 360, kVoiceMode, kFmImage},       // 47
    {Kind::kKnob, 88, 360, kGlideSpeed, kKnobLeftImage},    // 48
    {Kind::kKnob, 152, 360, kMasterVolume, kKnobLeftImage}, // 49
};

// Catches an added or dropped row, but not a reordered one. A row inserted in the middle shifts
// every later index, so the ranges in UpdateOrbisynControlAvailability have to move with it: 28 to
// 37 there are the ten modulation envelope rows here.
static_assert(std::size(kControls) == 49);

} // namespace

IGraphicsWin* BuildOrbisynEditor(IPlugBase& plug)
{
  // Held here until it is installed, so that a failure on the way leaks nothing.
  auto graphics = std::make_unique<IGraphicsWin>(&plug, kEditorWidth, kEditorHeight, kEditorFps);
  IGraphicsWin* editor = graphics.get();
  // Done before any row is attached, since the background holds index 0 and the first row has to
  // become control 1.
  editor->SetBackgroundImage(editor->LoadImageStrip(kBackgroundImage, "resources/img/bg.png", 1));

  // Indexed by id - kKnobLeftImage; the ids run on without a gap.
  std::array<ImageStrip, std::size(kImages)> strips;
  for (size_t i = 0; i < strips.size(); ++i)
    strips[i] = editor->LoadImageStrip(kImages[i].id, kImages[i].path, kImages[i].frames);

  for (const ControlRow& row : kControls)
  {
    // For example, kWaveformsImage is 106, and 106 - 101 = 5 picks the sixth strip, the one loaded
    // with 6 frames.
    const ImageStrip& image = strips[static_cast<size_t>(row.image - kKnobLeftImage)];
    switch (row.kind)
    {
    case Kind::kTrack:
      // Track rows carry kNone as their parameter, so the picture is bound to no value.
      editor->AddControl(new IBitmapControl(&plug, row.x, row.y, row.param, image));
      break;
    case Kind::kSelector:
      editor->AddControl(new ISwitchControl(&plug, row.x, row.y, row.param, image));
      break;
    case Kind::kKnob:
      editor->AddControl(
          new IKnobMultiControl(&plug, row.x, row.y, row.param, image, EDirection::kVertical, kKnobGearing));
      break;
    case Kind::kFader:
      editor->AddControl(new IFaderControl(&plug, row.x, row.y, kFaderTravel, row.param, image, EDirection::kVertical));
      break;
    }
  }

  // The unique_ptr gives up the editor here and is empty afterwards, which is why the return value
  // comes from the plain pointer taken earlier.
  plug.InstallEditor(graphics.release());
  return editor;
}
