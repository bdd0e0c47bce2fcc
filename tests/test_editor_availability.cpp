// Which controls the editor greys out for which settings.

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IGraphicsWin.h"
#include "Orbisyn.h"

using namespace framework;

namespace
{

std::set<int> Range(int first, int last)
{
  std::set<int> out;
  for (int i = first; i <= last; ++i)
    out.insert(i);
  return out;
}

std::set<int> Join(std::initializer_list<std::set<int>> parts)
{
  std::set<int> out;
  for (const std::set<int>& part : parts)
    out.insert(part.begin(), part.end());
  return out;
}

std::set<int> Disabled(Orbisyn& plug)
{
  std::set<int> out;
  IGraphics* editor = plug.EditorWindow();
  for (int i = 0; i < editor->NControls(); ++i)
    if (editor->GetControl(i)->IsDisabled())
      out.insert(i);
  return out;
}

// Sets plain values as a program change does (clamped into the range), each
// followed by the change notification.
void Apply(Orbisyn& plug, const std::vector<std::pair<int, double>>& values)
{
  ScopedLock lock(plug.pluginLock);
  for (auto [id, value] : values)
  {
    plug.ParameterAt(id)->SetClamped(value);
    plug.ParameterChanged(id);
  }
}

// At the defaults: oscillator 2 silent, FM off, filter off, nothing routed, no vibrato.
const std::set<int> kAtDefaults = Join({Range(5, 8), Range(12, 13), Range(15, 17), Range(28, 37), Range(39, 46)});

struct Case
{
  const char* name;
  std::vector<std::pair<int, double>> values;
  std::set<int> disabled;
};

class Availability : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST(AvailabilityLifecycle, AllEnabledUntilTheHostOpensThenTheDefaultsApply)
{
  Orbisyn plug(nullptr);
  EXPECT_TRUE(Disabled(plug).empty());
  plug.OnHostOpen();
  EXPECT_EQ(Disabled(plug), kAtDefaults);

  // Every run sets every control: going back re-disables what was enabled.
  Apply(plug, {{kOscMix, 0.5}, {kFilterEnabled, 1}, {kFmMode, 2}, {kModEnvFm, 3}, {kVibratoAmount, -0.05}});
  EXPECT_EQ(Disabled(plug), (std::set<int>{}));
  Apply(plug, {{kOscMix, 1}, {kFilterEnabled, 0}, {kFmMode, 0}, {kModEnvFm, 0}, {kVibratoAmount, 0}});
  EXPECT_EQ(Disabled(plug), kAtDefaults);
}

TEST(AvailabilityLifecycle, AnEditInTheEditorUpdatesAvailabilityAtOnce)
{
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  IGraphics* editor = plug.EditorWindow();
  MouseMods left;
  left.left = true;
  // Mix fader to 0.5: both oscillators heard; a positive vibrato would now count too.
  editor->OnMouseDown(370, 104, left);
  EXPECT_EQ(Disabled(plug), Join({Range(12, 13), Range(15, 17), Range(28, 37), Range(39, 46)}));
  editor->OnMouseUp(370, 104, left);
}

TEST_P(Availability, DisablesExactlyTheControlsThatCannotBeHeard)
{
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  Apply(plug, GetParam().values);
  EXPECT_EQ(Disabled(plug), GetParam().disabled);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Availability,
    ::testing::Values(
        Case{"Defaults", {}, kAtDefaults},
        // Oscillator 1 silent: its row goes, oscillator 2's comes.
        Case{"MixAtZero",
             {{kOscMix, 0}},
             Join({Range(1, 4), Range(12, 13), Range(15, 17), Range(28, 37), Range(39, 46)})},
        // FM of oscillator 2 while oscillator 1 is silent: the modulator still runs
        // at oscillator 1's tuning, so its coarse and fine stay.
        Case{"FmOsc2WhileOsc1Silent",
             {{kOscMix, 0}, {kFmMode, 2}},
             Join({{1, 4}, Range(15, 17), Range(28, 37), Range(39, 40), Range(44, 46)})},
        Case{"HalfMixFmOsc2Osc1NoiseOsc2Sine",
             {{kOscMix, 0.5}, {kFmMode, 2}, {kOsc1Wave, 5}, {kOsc2Wave, 0}},
             Join({{4}, Range(15, 17), Range(28, 37), Range(39, 40), Range(44, 46)})},
        Case{"FmOsc1OnNoise",
             {{kFmMode, 1}, {kOsc1Wave, 5}},
             Join({Range(2, 8), Range(12, 13), Range(15, 17), Range(28, 37), Range(39, 46)})},
        Case{"FmOsc1OnSaw",
             {{kFmMode, 1}},
             Join({Range(5, 8), Range(15, 17), Range(28, 37), Range(39, 40), Range(44, 46)})},
        // FM of a silent oscillator 2, and of oscillator 2 on noise, is not heard.
        Case{"FmOsc2WhileOsc2Silent", {{kFmMode, 2}}, kAtDefaults},
        Case{"FmOsc2OnNoise",
             {{kOscMix, 0.5}, {kFmMode, 2}, {kOsc2Wave, 5}},
             Join({Range(6, 8), Range(12, 13), Range(15, 17), Range(28, 37), Range(39, 46)})},
        Case{"FilterOn", {{kFilterEnabled, 1}}, Join({Range(5, 8), Range(12, 13), Range(28, 37), Range(39, 43)})},
        Case{"NegativeVibratoReachesOsc1",
             {{kVibratoAmount, -0.05}},
             Join({Range(5, 8), Range(12, 13), Range(15, 17), Range(28, 37), Range(41, 46)})},
        Case{"PositiveVibratoNeedsOsc2", {{kVibratoAmount, 0.05}}, kAtDefaults},
        Case{"PositiveVibratoWithOsc2Heard",
             {{kOscMix, 0.99}, {kVibratoAmount, 0.05}},
             Join({Range(12, 13), Range(15, 17), Range(28, 37), Range(41, 46)})},
        Case{"VibratoToFmCounts",
             {{kVibratoFm, 1}},
             Join({Range(5, 8), Range(12, 13), Range(15, 17), Range(28, 37), Range(41, 46)})},
        Case{"VibratoToCutoffCounts",
             {{kVibratoCutoff, -100}},
             Join({Range(5, 8), Range(12, 13), Range(15, 17), Range(28, 37), Range(41, 46)})},
        // The modulation envelope is used even where its target is greyed out.
        Case{"ModEnvToCutoffWhileFilterOff",
             {{kModEnvCutoff, 100}},
             Join({Range(5, 8), Range(12, 13), Range(15, 17), Range(39, 46)})},
        Case{"ModEnvToFm", {{kModEnvFm, -2}}, Join({Range(5, 8), Range(12, 13), Range(15, 17), Range(39, 46)})},
        Case{"VoiceModePoly", {{kVoiceMode, 0}}, Join({kAtDefaults, {48}})},
        Case{"VoiceModeMono", {{kVoiceMode, 1}}, kAtDefaults}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
