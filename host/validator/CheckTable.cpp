#include "CheckTable.h"

#include "HostedPlugin.h"
#include "Lv2PluginHost.h"

namespace validator
{
namespace
{

constexpr Format vst2 = Format::vst2, clap = Format::clap, lv2 = Format::lv2;
constexpr bool editor = true, noEditor = false;
constexpr Contract within = Contract::within, outside = Contract::outside;

// Every check, in the order they are made: a plug-in of a format gets that
// format's entries whose strictness is at most the one asked, the editor's
// only where the editor is not skipped. A check's name is its identity in
// the output and seeds its random sequence, so a name is never changed.
//
// To add a check: write its body in the file of its concern (CheckBodies.h
// names them), declare it in CheckBodies.h, and add its line here where it
// is to run. A format of its own gets a value in Format, known by FormatOf,
// its fixtures beside ClapFixtures.h, a file of its checks as ClapChecks.cpp
// and a block of entries as CLAP's below.
//
// A level's checks come in its order; the ones made at every strictness
// follow the last level, as they always have.
const std::vector<Check>& Table()
{
  static const std::vector<Check> table = {
      // 1: open cold and warm, identity, string bounds, the C locale.
      {vst2, 1, "open cold", noEditor, within, OpenCold},
      {vst2, 1, "open warm", noEditor, within, OpenWarm},
      {vst2, 1, "identity and counts", noEditor, within, IdentityAndCounts},
      {vst2, 1, "string answers bounded", noEditor, within, StringAnswersBounded},
      {vst2, 1, "C locale unchanged by the editor", editor, within, LocaleUnchangedByEditor},
      // 2: programs, the editor twice, state.
      {vst2, 2, "every program name readable", noEditor, within, ProgramNamesReadable},
      {vst2, 2, "five random program switches", noEditor, within, RandomProgramSwitches},
      {vst2, 2, "editor opened and closed twice", editor, within, EditorOpenedTwice},
      {vst2, 2, "state comes back", noEditor, within, StateComesBack},
      // 3: audio at three rates and many block sizes; parameter changes every 32 samples.
      {vst2, 3, "audio at 44100 Hz, blocks of 64 to 1024", noEditor, within, AudioAtRate(44100.0)},
      {vst2, 3, "audio at 48000 Hz, blocks of 64 to 1024", noEditor, within, AudioAtRate(48000.0)},
      {vst2, 3, "audio at 96000 Hz, blocks of 64 to 1024", noEditor, within, AudioAtRate(96000.0)},
      {vst2, 3, "parameter changes every 32 samples while notes play", noEditor, within,
       ParameterChangesWhileNotesPlay},
      // 4: the editor while audio runs, before the plug-in is prepared, at 0 Hz and 0 frames.
      {vst2, 4, "editor opened while audio runs", editor, within, EditorWhileAudioRuns},
      {vst2, 4, "editor opened before the plug-in is prepared", editor, within, EditorBeforePrepared},
      {vst2, 4, "editor at a 0 Hz rate and a 0-frame block", editor, outside, EditorAtZeroRate},
      // 5: every parameter from the editor's side every 10 ms while audio runs.
      {vst2, 5, "every parameter set from the editor's side every 10 ms while audio runs", editor, within,
       EditorEditsWhileAudioRuns},
      // 6: sample-rate changes with notes sounding; display text round trips;
      // the host told of changes it did not make.
      {vst2, 6, "sample-rate changes without suspend, notes sounding", noEditor, outside, RateChangesWhileResumed},
      {vst2, 6, "display text and string-to-parameter round trips", noEditor, within, DisplayTextRoundTrips},
      {vst2, 6, "the host is told after a program change", noEditor, within, HostToldAfterProgramChange},
      {vst2, 6, "the host is told after a chunk load", noEditor, within, HostToldAfterChunkLoad},
      {vst2, 6, "the host is told after string-to-parameter", noEditor, within, HostToldAfterStringToParameter},
      // 7: state from a background thread with the editor open; parameter
      // changes racing audio blocks.
      {vst2, 7, "state set from a background thread while the editor is open", editor, within,
       StateFromBackgroundThread},
      {vst2, 7, "parameter changes from another thread racing 500 audio blocks of 32", noEditor, within,
       ParameterChangesRacingAudio},
      // 8: a block twice the announced size; the restored state byte-identical.
      {vst2, 8, "a block twice the announced size", noEditor, outside, BlockTwiceAnnounced},
      {vst2, 8, "the restored state reads back byte-identical", noEditor, within, RestoredStateByteIdentical},
      // 9: no allocation inside audio callbacks.
      {vst2, 9, "no memory allocated or freed inside an audio callback", noEditor, within, NoAllocationInAudio},
      // 10: no system call, no foreign lock, no unbounded wait inside audio callbacks.
      {vst2, 10, "no system call, no lock but the instance's own, no unbounded wait inside an audio callback", noEditor,
       within, NoForeignLockOrSystemCallInAudio},
      // At every strictness.
      {vst2, 1, "100 instance open/close cycles with flat resident memory", noEditor, within, InstanceCyclesFlatMemory},
      {vst2, 1, "50 editor open/close cycles with flat resident memory", editor, within, EditorCyclesFlatMemory},
      {vst2, 1, "two instances rendering on two threads at once", noEditor, within, TwoInstancesOnTwoThreads},
      {vst2, 1, "5000 MIDI events in one block", noEditor, within, ManyEventsInOneBlock},
      {vst2, 1, "bank chunks of random and truncated content against a guard page", noEditor, within,
       ChunksAgainstAGuardPage(true)},
      {vst2, 1, "program chunks of random and truncated content against a guard page", noEditor, within,
       ChunksAgainstAGuardPage(false)},

      // CLAP: the checks that apply to any format, and CLAP's own; all at
      // every strictness but the audio thread's watch.
      {clap, 1, "CLAP entry: init and deinit again and again", noEditor, within, ClapEntryAgainAndAgain},
      {clap, 1, "CLAP factory: an unknown id gives no plug-in", noEditor, within, ClapUnknownIds},
      {clap, 1, "CLAP descriptor consistent", noEditor, within, ClapDescriptorConsistent},
      {clap, 1, "CLAP call order: activate, start processing, process, stop, deactivate, again at other rates",
       noEditor, within, ClapCallOrder},
      {clap, 1, "parameter info", noEditor, within, ClapParameterInfo},
      {clap, 1, "parameter text round trips", noEditor, within, ClapParameterTextRoundTrips},
      {clap, 1, "parameter flush while inactive, and while active and stopped", noEditor, within, ClapParameterFlush},
      {clap, 1, "audio at rates and block sizes", noEditor, within, ClapAudioAtRatesAndBlocks},
      {clap, 1, "state saved twice is byte-identical, and a fresh instance loads the same values and sound", noEditor,
       within, ClapStateRoundTrip},
      {clap, 1, "invalid and random state refused or handled without harm", noEditor, within, ClapInvalidState},
      {clap, 1, "output parameter events paired with gestures, host calls on their threads", noEditor, within,
       ClapOutputEventsAndGestures},
      {clap, 1, "note-port dialects honoured", noEditor, within, ClapNotePortDialects},
      {clap, 1, "editor cycles", editor, within, ClapEditorCycles},
      {clap, 9, "no memory allocated or freed, no lock but the instance's own, no system call inside process", noEditor,
       within, ClapNothingForeignInProcess},
      {clap, 10, "two instances on two threads", noEditor, within, ClapTwoInstancesOnTwoThreads},

      // LV2 (Linux): the checks that apply to any format, and LV2's own; all
      // at every strictness but the threads', as CLAP's.
      {lv2, 1, "LV2 description: ports, symbols, ranges and features", noEditor, within, Lv2Description},
      {lv2, 1, "LV2 tools: lv2_validate on the bundle", noEditor, within, Lv2ToolsValidate},
      {lv2, 1, "instantiate again and again, two instances at once", noEditor, within, Lv2InstantiateAgain},
      {lv2, 1, "control values written to the ports: kept, and no NaN out", noEditor, within, Lv2ControlValues},
      {lv2, 1, "runs of no frames and of the largest block", noEditor, within, Lv2EmptyAndLargestRuns},
      {lv2, 1, "audio at rates and block sizes", noEditor, within, Lv2AudioAtRatesAndBlocks},
      {lv2, 1, "ports connected late or moved between runs", noEditor, within, Lv2PortsMoved},
      {lv2, 1, "state saved twice is byte-identical, and a fresh instance loads the same values and state", noEditor,
       within, Lv2StateRoundTrip},
      {lv2, 1, "invalid and random state refused or handled without harm", noEditor, within, Lv2InvalidState},
      {lv2, 1, "presets load, stay in range and sound", noEditor, within, Lv2Presets},
      {lv2, 10, "two instances on two threads", noEditor, within, Lv2TwoInstancesOnTwoThreads},
  };
  return table;
}

} // namespace

Format FormatOf(const std::string& path)
{
  if (IsClapPath(path))
    return Format::clap;
  Lv2Target target;
  return ParseLv2Target(path, target) ? Format::lv2 : Format::vst2;
}

std::vector<const Check*> ChecksFor(Format format, int strictness, bool withEditor)
{
  std::vector<const Check*> chosen;
  for (const Check& check : Table())
    if (check.format == format && check.strictness <= strictness && (withEditor || !check.needsEditor))
      chosen.push_back(&check);
  return chosen;
}

} // namespace validator
