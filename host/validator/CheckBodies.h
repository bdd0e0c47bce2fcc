#pragma once

#include <functional>
#include <random>
#include <string>

// The bodies of the checks, one file per concern; CheckTable.cpp says which
// runs when.
namespace validator
{

// A check's body: makes its check with a random sequence of its own and
// returns the detail of a pass, or throws its verdict (CheckResult.h).
using CheckBody = std::function<std::string(std::mt19937&)>;

// IdentityChecks.cpp: opening, identity and counts, string bounds, open/close cycles.
std::string OpenCold(std::mt19937& rng);
std::string OpenWarm(std::mt19937& rng);
std::string IdentityAndCounts(std::mt19937& rng);
std::string StringAnswersBounded(std::mt19937& rng);
std::string InstanceCyclesFlatMemory(std::mt19937& rng);

// StateChecks.cpp: programs, parameters and their texts, chunks and state.
std::string ProgramNamesReadable(std::mt19937& rng);
std::string RandomProgramSwitches(std::mt19937& rng);
std::string StateComesBack(std::mt19937& rng);
std::string DisplayTextRoundTrips(std::mt19937& rng);
std::string HostToldAfterProgramChange(std::mt19937& rng);
std::string HostToldAfterChunkLoad(std::mt19937& rng);
std::string HostToldAfterStringToParameter(std::mt19937& rng);
std::string RestoredStateByteIdentical(std::mt19937& rng);
CheckBody ChunksAgainstAGuardPage(bool bank);

// AudioChecks.cpp: audio at rates and block sizes, events, parameter changes while notes play.
CheckBody AudioAtRate(double rate);
std::string ParameterChangesWhileNotesPlay(std::mt19937& rng);
std::string RateChangesWhileResumed(std::mt19937& rng);
std::string BlockTwiceAnnounced(std::mt19937& rng);
std::string ManyEventsInOneBlock(std::mt19937& rng);

// EditorChecks.cpp: the editor opened, closed and idled in a window of ours.
std::string LocaleUnchangedByEditor(std::mt19937& rng);
std::string EditorOpenedTwice(std::mt19937& rng);
std::string EditorBeforePrepared(std::mt19937& rng);
std::string EditorAtZeroRate(std::mt19937& rng);
std::string EditorCyclesFlatMemory(std::mt19937& rng);

// ThreadChecks.cpp: calls from several threads at once.
std::string EditorWhileAudioRuns(std::mt19937& rng);
std::string EditorEditsWhileAudioRuns(std::mt19937& rng);
std::string StateFromBackgroundThread(std::mt19937& rng);
std::string ParameterChangesRacingAudio(std::mt19937& rng);
std::string TwoInstancesOnTwoThreads(std::mt19937& rng);

// RealTimeChecks.cpp: what the audio callbacks do inside, as the audio watch sees it.
std::string NoAllocationInAudio(std::mt19937& rng);
std::string NoForeignLockOrSystemCallInAudio(std::mt19937& rng);

// ClapChecks.cpp: a CLAP plug-in's checks, those that apply to any format and CLAP's own.
std::string ClapEntryAgainAndAgain(std::mt19937& rng);
std::string ClapUnknownIds(std::mt19937& rng);
std::string ClapDescriptorConsistent(std::mt19937& rng);
std::string ClapCallOrder(std::mt19937& rng);
std::string ClapParameterInfo(std::mt19937& rng);
std::string ClapParameterTextRoundTrips(std::mt19937& rng);
std::string ClapParameterFlush(std::mt19937& rng);
std::string ClapAudioAtRatesAndBlocks(std::mt19937& rng);
std::string ClapStateRoundTrip(std::mt19937& rng);
std::string ClapInvalidState(std::mt19937& rng);
std::string ClapOutputEventsAndGestures(std::mt19937& rng);
std::string ClapNotePortDialects(std::mt19937& rng);
std::string ClapEditorCycles(std::mt19937& rng);
std::string ClapNothingForeignInProcess(std::mt19937& rng);
std::string ClapTwoInstancesOnTwoThreads(std::mt19937& rng);

// Lv2Checks.cpp: an LV2 plug-in's checks, those that apply to any format and LV2's own.
std::string Lv2Description(std::mt19937& rng);
std::string Lv2ToolsValidate(std::mt19937& rng);
std::string Lv2InstantiateAgain(std::mt19937& rng);
std::string Lv2ControlValues(std::mt19937& rng);
std::string Lv2EmptyAndLargestRuns(std::mt19937& rng);
std::string Lv2AudioAtRatesAndBlocks(std::mt19937& rng);
std::string Lv2PortsMoved(std::mt19937& rng);
std::string Lv2StateRoundTrip(std::mt19937& rng);
std::string Lv2InvalidState(std::mt19937& rng);
std::string Lv2Presets(std::mt19937& rng);
std::string Lv2TwoInstancesOnTwoThreads(std::mt19937& rng);
} // namespace validator
