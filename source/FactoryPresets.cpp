/*
 * Supplies the synthesizer's built-in presets from a constant table and hands them to the
 * plug-in's preset list. Each table entry is sparse: a name and just the parameter values that set
 * its sound apart. CreateFactoryPresets expands an entry in two passes, first laying down the
 * default of every parameter and then writing the entry's changes over them, and passes on the
 * complete set. The table is read in order and never modified, so the order of its entries is the
 * order in which the presets are added. Adding a preset takes a new table entry and no new code.
 */
#include <initializer_list>

#include "Orbisyn.h"

using framework::PresetPair;

namespace
{
// One row of the table below, filled by position from nested braces: the name first, then the list
// of changes. An initializer_list only refers to an array that the compiler creates beside it.
// Because this struct is a plain aggregate and the table is a namespace-scope constant, those
// arrays live as long as the table does. Giving the struct a constructor that takes the list, or
// creating rows with new, would end that guarantee and leave the list pointing at an array that is
// gone.
struct FactoryPreset
{
  // A string literal in every row, so the pointer stays valid for the whole run and needs no
  // owner. The rows share one form, a group, a bar with a space on either side, and the preset's
  // own title. Nothing in this code splits the text at the bar; the whole string is handed on as
  // the preset's name.
  const char* name;
  // What a row leaves out follows the parameter's default at the time the presets are created. The
  // row ending in "Watchers", for example, names no filter parameter, so its filter settings are
  // whatever the defaults say. Changing a parameter's default therefore changes the sound of every
  // preset that does not list it; to keep those presets as they are, the old value has to be added
  // to their rows.
  std::initializer_list<PresetPair> changes; // the values that differ from the defaults
};

// Plain parameter values in each parameter's own units, stored as they stand.
// clang-format off
const FactoryPreset kFactoryPresets[] = {
  {"Ferroquin | Ferra Bass",
   {{kOsc1Coarse, -12}, {kOsc2Wave, 3}, {kOsc2Coarse, -12}, {kOscMix, 0.388889}, {kFilterEnabled, 1},
    {kFilterCutoff, 20}, {kFilterResonance, 0.960938}, {kVolEnvR, 965.953361}, {kModEnvA, 0.5}, {kModEnvS, 0.194444},
    {kModEnvV, 1}, {kModEnvCutoff, 8000}, {kGlideSpeed, 842.42861}}},
  {"Ferroquin | FACE EATER 8092",
   {{kOsc1Coarse, -24}, {kOsc2Wave, 3}, {kOsc2Coarse, 24}, {kOscMix, 0.402778}, {kFmMode, 2}, {kFmCoarse, 2},
    {kModEnvA, 984.796864}, {kModEnvD, 990.929885}, {kModEnvS, 0}, {kVibratoAmount, 0.0125},
    {kVibratoFrequency, 1.819094}, {kVibratoDelay, 998.825079}, {kModEnvFm, 16.875}, {kVibratoFm, 2.0625},
    {kVoiceMode, 1}}},
  {"Ferroquin | Apex Twin",
   {{kOsc1Wave, 1}, {kOsc1Coarse, -12}, {kFmMode, 1}, {kFmCoarse, 23}, {kFmFine, 0.140625}, {kFilterEnabled, 1},
    {kFilterCutoff, 6800}, {kFilterResonance, 0.945313}, {kModEnvA, 939.797718}, {kModEnvV, 1},
    {kModEnvCutoff, -8000}, {kGlideSpeed, 917.39744}}},
  {"Ferroquin | Rubber Bass",
   {{kOsc1Coarse, -24}, {kOsc1Split, 0.001367}, {kOsc2Wave, 3}, {kOsc2Coarse, -24}, {kOscMix, 0.5}, {kFmMode, 1},
    {kFmCoarse, 48}, {kFmFine, -0.289063}, {kFilterCutoff, 3200}, {kVolEnvFm, 22.6875}}},
  {"Ferroquin | Purple is a Color",
   {{kOsc1Wave, 0}, {kOsc1Coarse, -24}, {kOsc2Wave, 0}, {kOsc2Coarse, -17}, {kOscMix, 0.541667}, {kFmMode, 2},
    {kFmCoarse, 48}, {kFmFine, -0.382813}, {kFilterEnabled, 1}, {kFilterCutoff, 20}, {kFilterResonance, 0.867188},
    {kVolEnvR, 925.000001}, {kModEnvV, 1}, {kVibratoAmount, -0.009375}, {kVibratoFrequency, 2.017911},
    {kVibratoDelay, 999.299325}, {kModEnvCutoff, 8000}, {kGlideSpeed, 903.796333}}},
  {"Ferroquin | Super Strings",
   {{kOsc1Split, -0.001563}, {kOsc2Split, -0.003711}, {kOscMix, 0.416667}, {kFilterEnabled, 1},
    {kFilterCutoff, 1298.046875}, {kVolEnvA, 969.681173}, {kVolEnvD, 998.937107}, {kVolEnvS, 0.666667},
    {kVolEnvR, 997.828167}, {kVolEnvV, 0.333333}, {kModEnvA, 0.5}, {kModEnvS, 1}, {kModEnvV, 1},
    {kVibratoAmount, 0.016406}, {kModEnvCutoff, 6000}, {kVoiceMode, 0}}},
  {"Ferroquin | Coming Into View",
   {{kOsc1Fine, -0.28125}, {kOsc1Split, -0.005664}, {kOsc2Coarse, 12}, {kOsc2Split, -0.005078}, {kOscMix, 0.513889},
    {kFmMode, 1}, {kFilterEnabled, 1}, {kFilterCutoff, 20}, {kVolEnvR, 1000}, {kVolEnvV, 0.361111}, {kModEnvA, 1000},
    {kModEnvS, 1}, {kModEnvR, 1000}, {kModEnvV, 0.986111}, {kModEnvFm, 5.25}, {kModEnvCutoff, 8000}, {kVoiceMode, 0},
    {kMasterVolume, 0.162109}}},
  {"Ferroquin | Echo Chrome",
   {{kOsc1Wave, 1}, {kOsc1Fine, -0.09375}, {kOsc1Split, -0.002539}, {kOsc2Wave, 0}, {kOsc2Split, -0.005273},
    {kOscMix, 0.486111}, {kFmMode, 1}, {kFmCoarse, 4}, {kFilterEnabled, 1}, {kFilterCutoff, 3400},
    {kFilterResonance, 0.9}, {kVolEnvA, 983.502289}, {kVolEnvR, 998.937107}, {kVolEnvV, 0.458333},
    {kVibratoAmount, 0.00625}, {kVibratoFrequency, 0.443384}, {kVibratoFm, 2.0625}, {kVoiceMode, 0},
    {kMasterVolume, 0.289063}}},
  {"Ferroquin | Off-Brand PWM",
   {{kOsc1Wave, 4}, {kOsc1Fine, -0.226563}, {kOsc1Split, -0.000977}, {kFmMode, 1}, {kFmCoarse, 3},
    {kFilterCutoff, 6600}, {kVolEnvR, 976.676699}, {kVolEnvV, 0.5}, {kVibratoAmount, -0.015625},
    {kVibratoFrequency, 4.868913}, {kVibratoDelay, 998.499152}, {kGlideSpeed, 867.92327}}},
  {"Ferroquin | Dusty Case",
   {{kOsc1Wave, 1}, {kOsc2Wave, 3}, {kOsc2Coarse, -12}, {kOsc2Split, -0.005}, {kOscMix, 0.583333},
    {kFilterEnabled, 1}, {kFilterCutoff, 20}, {kFilterResonance, 0.933594}, {kFilterKeyTrack, 1},
    {kVolEnvR, 986.028261}, {kModEnvA, 935}, {kModEnvD, 986.028261}, {kModEnvS, 0}, {kModEnvV, 1},
    {kVibratoAmount, -0.003906}, {kVibratoFrequency, 0.731917}, {kModEnvCutoff, 1750}, {kGlideSpeed, 945.445229}}},
  {"Ferroquin | Omnichord Dreams",
   {{kOsc1Fine, -0.210938}, {kOsc1Split, 0.004883}, {kOsc2Wave, 0}, {kOsc2Split, -0.005273}, {kOscMix, 0.527778},
    {kFmMode, 1}, {kFmCoarse, 4}, {kFilterEnabled, 1}, {kFilterCutoff, 20}, {kFilterResonance, 0.953125},
    {kFilterKeyTrack, 1}, {kVolEnvD, 999.296328}, {kVolEnvS, 0}, {kVolEnvR, 997.447572}, {kVolEnvV, 1},
    {kModEnvA, 0.5}, {kModEnvS, 0}, {kVibratoAmount, -0.00625}, {kVibratoFrequency, 1.723765}, {kModEnvFm, -5.0625},
    {kVoiceMode, 0}, {kMasterVolume, 0.123047}}},
  {"Ferroquin | It Gets Cuter",
   {{kOsc2Wave, 1}, {kOscMix, 0.513889}, {kFmMode, 1}, {kFmCoarse, 48}, {kFmFine, -0.398438}, {kFilterEnabled, 1},
    {kFilterCutoff, 20}, {kFilterResonance, 0.144531}, {kFilterKeyTrack, 1}, {kVolEnvD, 1000}, {kVolEnvS, 0},
    {kVolEnvR, 969.681171}, {kVolEnvV, 0.680556}, {kModEnvA, 0.5}, {kModEnvD, 0.5}, {kModEnvS, 0},
    {kModEnvV, 0.458333}, {kVolEnvCutoff, 8000}, {kModEnvFm, 24}, {kVoiceMode, 0}}},
  {"Ferroquin | Watchers",
   {{kOsc1Wave, 0}, {kOsc1Coarse, 12}, {kOsc1Split, 0.002344}, {kOsc2Wave, 0}, {kOsc2Coarse, 20}, {kOscMix, 0.513889},
    {kFmMode, 1}, {kFmCoarse, 15}, {kVolEnvD, 999.296328}, {kVolEnvS, 0}, {kVolEnvR, 999.296328},
    {kVibratoAmount, 0.010938}, {kVoiceMode, 0}}},
  {"Brisvendel | Prez",
   {{kOsc1Wave, 1}, {kOsc1Coarse, -24}, {kOsc1Fine, 0.242188}, {kOsc1Split, 0.007422}, {kOsc2Wave, 3},
    {kOsc2Coarse, -12}, {kOsc2Fine, -0.132813}, {kOsc2Split, -0.001953}, {kOscMix, 0.638889}, {kFmMode, 2},
    {kFmFine, -0.179688}, {kFilterEnabled, 1}, {kFilterCutoff, 2514.218748}, {kFilterResonance, 0.125},
    {kVolEnvD, 998.937107}, {kVolEnvS, 0}, {kVolEnvR, 993.29265}, {kModEnvA, 994.611702}, {kModEnvD, 0.5},
    {kModEnvS, 0}, {kModEnvR, 0.5}, {kVibratoFrequency, 0.179912}, {kVolEnvFm, 7.875}, {kVolEnvCutoff, 2187.5},
    {kModEnvCutoff, 8000}, {kVoiceMode, 1}, {kGlideSpeed, 883.398302}, {kMasterVolume, 0.347656}}},
  {"Brisvendel | Ogre",
   {{kOsc1Coarse, -24}, {kOsc1Split, -0.002734}, {kOsc2Wave, 3}, {kOsc2Coarse, -24}, {kOsc2Split, -0.001563},
    {kOscMix, 0.791667}, {kFmMode, 1}, {kFilterEnabled, 1}, {kFilterCutoff, 4789.296875},
    {kFilterResonance, 0.664063}, {kFilterKeyTrack, 1}, {kVolEnvD, 994.611702}, {kVolEnvS, 0}, {kVolEnvR, 997.061225},
    {kVolEnvV, 1}, {kModEnvA, 992.837332}, {kModEnvS, 0}, {kModEnvR, 997.447572}, {kModEnvV, 1},
    {kVibratoFrequency, 0.1}, {kModEnvCutoff, -1687.5}, {kVibratoCutoff, 1625}, {kVoiceMode, 1},
    {kGlideSpeed, 832.801841}, {kMasterVolume, 0.386719}}},
  {"Brisvendel | Ploy",
   {{kOsc1Wave, 3}, {kOsc1Coarse, -24}, {kOsc1Fine, -0.125}, {kOsc1Split, 0.001367}, {kOsc2Wave, 0},
    {kOsc2Coarse, -24}, {kOsc2Fine, 0.242188}, {kOsc2Split, -0.00918}, {kOscMix, 0.791667}, {kFmMode, 1},
    {kFmCoarse, 2}, {kFilterEnabled, 1}, {kFilterCutoff, 2576.09375}, {kFilterResonance, 0.710938},
    {kFilterKeyTrack, 0.453125}, {kVolEnvD, 997.828167}, {kVolEnvS, 0}, {kVolEnvR, 994.179563}, {kVolEnvV, 0.722222},
    {kModEnvA, 992.837332}, {kModEnvS, 0}, {kModEnvR, 997.447572}, {kModEnvV, 1}, {kVibratoFrequency, 3.018669},
    {kVolEnvCutoff, 1062.5}, {kVoiceMode, 1}, {kMasterVolume, 0.419922}}},
  {"Brisvendel | Horn",
   {{kOsc1Fine, 0.09375}, {kOsc1Split, -0.001563}, {kOsc2Wave, 3}, {kOsc2Coarse, -12}, {kOsc2Split, 0.003125},
    {kOscMix, 0.597222}, {kFmMode, 1}, {kFmFine, 1}, {kFilterEnabled, 1}, {kFilterCutoff, 1235.703125},
    {kFilterResonance, 0.386719}, {kFilterKeyTrack, 1}, {kVolEnvA, 979.163809}, {kVolEnvR, 995.036636},
    {kVolEnvV, 0.583333}, {kModEnvA, 0.5}, {kModEnvD, 961.5628}, {kModEnvS, 0}, {kModEnvR, 0.5},
    {kVibratoFrequency, 0.215719}, {kVolEnvCutoff, 3000}, {kModEnvFm, 11.0625}, {kVibratoCutoff, 2000},
    {kVoiceMode, 0}, {kMasterVolume, 0.228516}}},
  {"Brisvendel | Hrsh",
   {{kOsc1Coarse, -12}, {kOsc1Split, 0.001172}, {kOsc2Split, -0.003125}, {kOscMix, 0.555556}, {kFmMode, 1},
    {kFmFine, 0.304688}, {kFilterEnabled, 1}, {kFilterCutoff, 3947.65625}, {kFilterResonance, 0.164063},
    {kVolEnvR, 989.398989}, {kModEnvA, 982.829188}, {kModEnvD, 0.5}, {kModEnvS, 0}, {kVolEnvCutoff, 2437.5},
    {kModEnvFm, -5.4375}, {kModEnvCutoff, 4250}, {kVoiceMode, 0}, {kMasterVolume, 0.189453}}},
  {"Brisvendel | Diet",
   {{kOsc1Wave, 1}, {kOsc1Coarse, 12}, {kOsc1Fine, 0.226563}, {kOsc1Split, 0.002734}, {kOsc2Wave, 0},
    {kOsc2Coarse, 24}, {kOsc2Fine, -0.140625}, {kOsc2Split, 0.00332}, {kOscMix, 0.416667}, {kFilterEnabled, 1},
    {kFilterResonance, 0.886719}, {kFilterKeyTrack, 1}, {kVolEnvD, 998.20318}, {kVolEnvS, 0}, {kVolEnvR, 997.828167},
    {kVolEnvV, 0.666667}, {kModEnvA, 0.5}, {kModEnvD, 1000}, {kModEnvS, 0.930556}, {kModEnvR, 992.837332},
    {kModEnvV, 1}, {kVibratoAmount, 0.036719}, {kVibratoFrequency, 7.725597}, {kVibratoDelay, 999.636708},
    {kModEnvCutoff, 8000}, {kVibratoCutoff, 3687.5}, {kVoiceMode, 0}, {kGlideSpeed, 942.159874},
    {kMasterVolume, 0.197266}}},
  {"Brisvendel | Dint",
   {{kOsc1Wave, 1}, {kOsc1Fine, 0.007813}, {kOsc1Split, -0.001367}, {kOsc2Split, -0.00293}, {kOscMix, 0.736111},
    {kFilterEnabled, 1}, {kFilterCutoff, 1391.5625}, {kFilterResonance, 0.140625}, {kFilterKeyTrack, -0.570313},
    {kVolEnvA, 961.5628}, {kVolEnvS, 0}, {kVolEnvR, 993.739967}, {kModEnvA, 978.361882}, {kModEnvD, 987.769687},
    {kModEnvS, 0}, {kModEnvR, 997.447572}, {kVibratoAmount, 0.021875}, {kVibratoDelay, 999.927103},
    {kModEnvCutoff, 8000}, {kVoiceMode, 0}, {kMasterVolume, 0.5}}},
  {"Brisvendel | Furl",
   {{kOsc1Fine, 0.09375}, {kOsc1Split, -0.001563}, {kOsc2Wave, 3}, {kOsc2Coarse, -12}, {kOsc2Split, 0.003125},
    {kOscMix, 0.597222}, {kFmMode, 1}, {kFmFine, 1}, {kFilterEnabled, 1}, {kFilterCutoff, 2981.328125},
    {kFilterResonance, 0.386719}, {kFilterKeyTrack, 1}, {kVolEnvD, 995.865839}, {kVolEnvS, 0}, {kVolEnvR, 0.5},
    {kModEnvA, 0.5}, {kModEnvD, 961.5628}, {kModEnvS, 0}, {kModEnvR, 0.5}, {kVibratoFrequency, 0.215719},
    {kVolEnvCutoff, 3000}, {kModEnvFm, 11.0625}, {kVibratoCutoff, 2000}, {kVoiceMode, 0}, {kMasterVolume, 0.210938}}},
  {"Brisvendel | Bris",
   {{kOsc1Fine, -0.070313}, {kOsc2Wave, 3}, {kOsc2Fine, 0.09375}, {kOscMix, 0.597222}, {kFmMode, 2}, {kFmCoarse, 31},
    {kFilterEnabled, 1}, {kFilterCutoff, 4197.03125}, {kVolEnvD, 997.828167}, {kVolEnvS, 0}, {kVolEnvR, 996.270551},
    {kModEnvA, 0.5}, {kModEnvD, 961.5628}, {kModEnvS, 0}, {kModEnvR, 0.5}, {kVibratoFrequency, 0.215719},
    {kVibratoDelay, 999.109269}, {kVolEnvCutoff, 3000}, {kVibratoCutoff, 2000}, {kVoiceMode, 0},
    {kMasterVolume, 0.255859}}},
  {"Brisvendel | Plng",
   {{kOsc1Wave, 1}, {kOsc1Coarse, 12}, {kOsc1Split, 0.000781}, {kOsc2Wave, 0}, {kOsc2Coarse, 12}, {kOscMix, 0.763889},
    {kFmMode, 1}, {kFmFine, 0.164063}, {kFilterEnabled, 1}, {kFilterCutoff, 3791.796875}, {kFilterKeyTrack, -1},
    {kVolEnvD, 997.447572}, {kVolEnvS, 0}, {kVolEnvR, 0.5}, {kModEnvA, 0.5}, {kModEnvD, 961.5628}, {kModEnvS, 0},
    {kModEnvR, 1000}, {kModEnvFm, 5.0625}, {kModEnvCutoff, 3937.5}, {kVibratoCutoff, -2125}, {kVoiceMode, 0},
    {kMasterVolume, 0.183594}}},
};
// clang-format on
} // namespace

// Adds "Init" first and then one preset per table row, in table order. The parameters must already
// exist with their final defaults when this runs, because ParameterAt is dereferenced for every
// index from 0 to kNumParameters - 1. Calling it earlier, or setting a default afterwards, would
// not give the presets the intended values.
void Orbisyn::CreateFactoryPresets()
{
  // Comes before the loop so that "Init" is requested ahead of the table's presets. It is given a
  // name and a count of 1 but no parameter values, which is why "Init" has no row in the table.
  FillFreePresets("Init", 1);
  for (const FactoryPreset& preset : kFactoryPresets)
  {
    // Every preset names all parameters, so nothing is taken from the current state.
    PresetPair pairs[kNumParameters];
    // Puts parameter i at position i, so that pairs[i].paramIndex equals i throughout. The next
    // loop depends on this to find a parameter by plain indexing, without a search. It also has to
    // run first and in full for each preset: run after the changes it would wipe them out, and
    // without it the parameters a row omits would have no defined entry.
    for (int i = 0; i < kNumParameters; ++i)
      pairs[i] = {i, ParameterAt(i)->defaultValue};
    // Replaces only the value; the index stored by the loop above stays. For the first row,
    // {kOsc1Coarse, -12} turns pairs[kOsc1Coarse] from that parameter's default into -12, and its
    // 13 changes leave all other entries at their defaults. The order within a row does not
    // matter, except that if a parameter were listed twice the later value would win. An empty
    // list would give the pure defaults. Each paramIndex must lie from 0 to kNumParameters - 1,
    // since it is used directly as an array position.
    for (const PresetPair& change : preset.changes)
      pairs[change.paramIndex].value = change.value;
    // The count is that of the whole array, not of the row's changes, so a short row and a long
    // one both hand over kNumParameters pairs. Values go out in the units of the table, a cutoff
    // of 20 as 20, with no scaling or clamping on the way, so a new row has to keep within each
    // parameter's range itself. The array belongs to this pass of the loop, and the pointer to it
    // is good only until the pass ends.
    AddFactoryPreset(preset.name, kNumParameters, pairs);
  }
}
