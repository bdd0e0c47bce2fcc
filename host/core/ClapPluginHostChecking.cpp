// The checking mode of the CLAP loader: the threads the headers allow each
// host function on, the rules of the plug-in's output parameter events and
// gestures, and the findings as the validator reads them. The record is kept
// without allocating, for the plug-in may call from its audio thread.

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioCallback.h"
#include "ClapHostState.h"

// Tallies what the plug-in does against the rules and turns the tallies into sentences on request.
// Called and Output run as the plug-in acts and touch just counters and flags. TakeViolations and
// TakeWarnings later swap the counters for zero and build the text, so a finding is reported once.
// The tables are read by position, with the same index as the counters, so a new host function or
// fault needs its entry at the matching place in each.
const char* const kHostFunctionNames[kHostFunctions] = {"host get_extension",
                                                        "host request_restart",
                                                        "host request_process",
                                                        "host request_callback",
                                                        "params.rescan",
                                                        "params.clear",
                                                        "params.request_flush",
                                                        "audio-ports.is_rescan_flag_supported",
                                                        "audio-ports.rescan",
                                                        "note-ports.supported_dialects",
                                                        "note-ports.rescan",
                                                        "state.mark_dirty",
                                                        "latency.changed",
                                                        "gui.resize_hints_changed",
                                                        "gui.request_resize",
                                                        "gui.request_show",
                                                        "gui.request_hide",
                                                        "gui.closed",
                                                        "timer-support.register_timer",
                                                        "timer-support.unregister_timer"};
// What the headers allow each on: any thread, the main thread alone, or any
// thread but the audio thread.
enum class Allowed
{
  kAny,
  kMain,
  kNotAudio
};
// Same order as the names above: the seventh entry, kNotAudio, belongs to params.request_flush. An
// entry left off the end would become zero, which is kAny, and that function would go unchecked
// without any error.
const Allowed kHostFunctionThreads[kHostFunctions] = {
    Allowed::kAny,  Allowed::kAny,  Allowed::kAny,  Allowed::kAny,  Allowed::kMain, Allowed::kMain, Allowed::kNotAudio,
    Allowed::kMain, Allowed::kMain, Allowed::kMain, Allowed::kMain, Allowed::kMain, Allowed::kMain, Allowed::kAny,
    Allowed::kAny,  Allowed::kAny,  Allowed::kAny,  Allowed::kAny,  Allowed::kMain, Allowed::kMain};

// TakeViolations appends the count in brackets. A text left off the end would be a null pointer,
// from which no std::string may be built.
const char* const kOutputFaultTexts[kOutputFaults] = {
    "an output parameter event names a parameter the plug-in does not have", "an output parameter value is not finite",
    "an output gesture begins on a parameter whose gesture has not ended",
    "an output gesture ends on a parameter whose gesture never began",
    "an output gesture began and never ended by the time the plug-in was deactivated"};

void ClapPluginHost::State::Called(HostFunction f)
{
  // Named so that it lives until the function returns; an unnamed temporary would end on this
  // line.
  const audio_callback::HostCode hostCode;
  // Counted before the mode is tested, so the tally also grows outside checking mode.
  ++calls[f];
  if (!checking)
    return;
  // The main thread does not count as main while an audio call is running: params.rescan made from
  // inside such a call is a fault even if the thread ids match.
  const bool onMain = std::this_thread::get_id() == mainThread && !inAudioCall;
  const bool onAudio = inAudioCall.load();
  const Allowed allowed = kHostFunctionThreads[f];
  if ((allowed == Allowed::kMain && !onMain) || (allowed == Allowed::kNotAudio && onAudio))
    ++wrongThread[f];
}

void ClapPluginHost::State::Output(const clap_event_header_t& e)
{
  // Event type numbers have meaning only within their own space.
  if (e.space_id != CLAP_CORE_EVENT_SPACE_ID)
    return;
  if (e.type != CLAP_EVENT_PARAM_VALUE && e.type != CLAP_EVENT_PARAM_GESTURE_BEGIN &&
      e.type != CLAP_EVENT_PARAM_GESTURE_END)
    return;
  clap_id id = 0;
  if (e.type == CLAP_EVENT_PARAM_VALUE)
  {
    // The size is tested before the cast, so a truncated event is neither read past its end nor
    // counted.
    if (e.size < sizeof(clap_event_param_value_t))
      return;
    id = reinterpret_cast<const clap_event_param_value_t&>(e).param_id;
    ++outValues;
  }
  else
  {
    if (e.size < sizeof(clap_event_param_gesture_t))
      return;
    id = reinterpret_cast<const clap_event_param_gesture_t&>(e).param_id;
    ++(e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? outBegins : outEnds);
  }
  if (!checking)
    return;
  // The index found here also addresses gestureOpen, which therefore needs one entry for each
  // entry of paramInfo.
  size_t index = 0;
  while (index < paramInfo.size() && paramInfo[index].id != id)
    ++index;
  if (index == paramInfo.size())
  {
    ++outputFaults[kUnknownParam];
    // Going on would index both arrays past their end.
    return;
  }
  if (e.type == CLAP_EVENT_PARAM_VALUE)
  {
    const double v = reinterpret_cast<const clap_event_param_value_t&>(e).value;
    // Tested first because NaN compares false with both bounds and would pass as in range.
    if (!std::isfinite(v))
      ++outputFaults[kValueNotFinite];
    else if (v < paramInfo[index].min_value || v > paramInfo[index].max_value)
    {
      // Only the first stray value since the last TakeWarnings is kept: with a range of 0..1,
      // outputs of 1.5 and then 2 give a count of 2 and a saved value of 1.5.
      if (outOfRange++ == 0)
      {
        outOfRangeId = id;
        outOfRangeValue = v;
      }
    }
  }
  else if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
  {
    if (gestureOpen[index] != 0)
      ++outputFaults[kBeginTwice];
    // A repeated begin leaves the gesture open once, not nested: begin, begin, end gives one
    // kBeginTwice and no fault for the end.
    gestureOpen[index] = 1;
  }
  else
  {
    if (gestureOpen[index] == 0)
      ++outputFaults[kEndWithoutBegin];
    gestureOpen[index] = 0;
  }
}

// Adds one fault for each gesture still open and clears its flag, so the same gesture is not
// reported again and a later begin is not taken for a repeat.
void ClapPluginHost::State::EndGestures()
{
  for (uint8_t& open : gestureOpen)
    if (open != 0)
    {
      open = 0;
      ++outputFaults[kNeverEnded];
    }
}

std::vector<std::string> ClapPluginHost::TakeViolations()
{
  State& s = *state;
  std::vector<std::string> out;
  // Reading and zeroing in one exchange means a call counted meanwhile is kept for the next
  // report.
  for (int f = 0; f < kHostFunctions; ++f)
    if (const uint64_t n = s.wrongThread[f].exchange(0))
      out.push_back(std::string("the plug-in called ") + kHostFunctionNames[f] + " " + std::to_string(n) +
                    (n == 1 ? " time" : " times") + " off the thread its header allows (" +
                    (kHostFunctionThreads[f] == Allowed::kMain ? "the main thread" : "not the audio thread") + ")");
  for (int f = 0; f < kOutputFaults; ++f)
    if (const uint64_t n = s.outputFaults[f].exchange(0))
      out.push_back(std::string(kOutputFaultTexts[f]) + " (" + std::to_string(n) + (n == 1 ? " time)" : " times)"));
  // The lock guards the list of ready-made texts; the counters above are read without it.
  std::lock_guard<std::mutex> lock(s.violationLock);
  out.insert(out.end(), s.violations.begin(), s.violations.end());
  s.violations.clear();
  return out;
}

std::vector<std::string> ClapPluginHost::TakeWarnings()
{
  State& s = *state;
  std::vector<std::string> out;
  if (const uint64_t n = s.outOfRange.exchange(0))
  {
    // The saved id is looked up again to print the declared range; if no parameter has it now, the
    // range reads 0..0.
    const uint32_t id = s.outOfRangeId;
    size_t index = 0;
    while (index < s.paramInfo.size() && s.paramInfo[index].id != id)
      ++index;
    // Ample room: %.9g gives at most 16 characters, so three numbers and the fixed words stay near
    // 70.
    char text[160];
    std::snprintf(text, sizeof text, "%.9g, outside its range %.9g..%.9g", s.outOfRangeValue.load(),
                  index < s.paramInfo.size() ? s.paramInfo[index].min_value : 0.0,
                  index < s.paramInfo.size() ? s.paramInfo[index].max_value : 0.0);
    out.push_back("output parameter values outside their parameter's declared range (" + std::to_string(n) +
                  (n == 1 ? " time" : " times") + "; the first for parameter " + std::to_string(id) + ": " + text +
                  ")");
  }
  return out;
}
