// A CLAP plug-in's checks: those that apply to any format, through the
// CLAP loader, and CLAP's own (the entry, the factory, the descriptor, the
// call order, note ports, the gui extension).

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioWatch.h"
#include "CheckBodies.h"
#include "ClapFixtures.h"
#include "Commands.h"
#include "EditWindow.h"
#include "EditorProbe.h"
#include "entry.h"
#include "ext/gui.h"
#include "ext/params.h"
#include "plugin-factory.h"
#include "process.h"
#include "version.h"

namespace validator
{

// Both instances go out of scope at the end of a round, the second before the first, so each round
// starts with those of the round before destroyed.
std::string ClapEntryAgainAndAgain(std::mt19937&)
{
  for (int i = 0; i < 3; ++i)
  {
    auto host = ActiveClap();
    auto second = ActiveClap(); // a second instance while the first lives
    // Compared while both are alive: after a destroy, the same address could be handed out again
    // and mean nothing.
    Require(host->Plugin() != second->Plugin(), "a second instance is the first's record");
  }
  return std::string("three rounds of two instances, each created, activated and destroyed");
}

std::string ClapUnknownIds(std::mt19937&)
{
  auto host = NewClap();
  const clap_plugin_entry_t* entry = host->Entry();
  Require(entry->get_factory("org.example.no-such-factory") == nullptr,
          "get_factory gives a factory for an unknown id");
  auto factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  Require(factory != nullptr, "no plug-in factory");
  // A host that offers no extension and ignores the restart, process and callback requests. It is
  // static, so a pointer the module keeps to it stays valid after this check returns.
  static clap_host_t bare{CLAP_VERSION,
                          nullptr,
                          "orbisyn",
                          "Orbisyn",
                          "",
                          "1.0.0",
                          [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                          [](const clap_host_t*) {},
                          [](const clap_host_t*) {},
                          [](const clap_host_t*) {}};
  const clap_plugin_t* other = factory->create_plugin(factory, &bare, "org.example.no-such-plugin");
  // Destroyed before the verdict, since Require throws and would leave the unwanted plug-in
  // behind.
  if (other != nullptr)
    other->destroy(other);
  Require(other == nullptr, "create_plugin made a plug-in for an unknown id");
  return std::string("no factory and no plug-in for ids the module does not have");
}

std::string ClapDescriptorConsistent(std::mt19937&)
{
  auto host = NewClap();
  auto factory = static_cast<const clap_plugin_factory_t*>(host->Entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const uint32_t count = factory->get_plugin_count(factory);
  std::vector<std::string> ids;
  // The cap keeps a nonsensical count from holding the check here; descriptors past the first 1024
  // are not looked at.
  for (uint32_t i = 0; i < count && i < 1024; ++i)
  {
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
    Require(d != nullptr, "no descriptor for plug-in " + std::to_string(i));
    Require(clap_version_is_compatible(d->clap_version),
            "descriptor " + std::to_string(i) + " of an incompatible CLAP version");
    Require(d->id != nullptr && d->id[0] != '\0', "descriptor " + std::to_string(i) + " has no id");
    Require(d->name != nullptr && d->name[0] != '\0', "descriptor " + std::to_string(i) + " has no name");
    Require(d->features != nullptr, "descriptor " + std::to_string(i) + " has no feature list");
    Require(std::find(ids.begin(), ids.end(), d->id) == ids.end(), "two plug-ins share the id " + Quote(d->id));
    ids.push_back(d->id);
  }
  const clap_plugin_t* plugin = host->Plugin();
  // The size is tested before front(), which is undefined on an empty vector, so a factory without
  // plug-ins fails here instead of crashing. The instance is expected to be the factory's first
  // plug-in.
  Require(plugin->desc != nullptr && plugin->desc->id != nullptr && ids.size() > 0 &&
              std::string(plugin->desc->id) == ids.front(),
          "the plug-in's own descriptor is not the factory's");
  const std::string features = Features(*plugin->desc);
  // Only a warning: the plug-in works without a main category, but a host may not know where to
  // list it.
  Expect(features.find("instrument") != std::string::npos || features.find("audio-effect") != std::string::npos ||
             features.find("note-effect") != std::string::npos || features.find("analyzer") != std::string::npos,
         "no main category among the features (" + features + ")");
  return Quote(plugin->desc->id) + " " + Quote(plugin->desc->name ? plugin->desc->name : "") + " version " +
         Quote(plugin->desc->version ? plugin->desc->version : "") + ", features " + features;
}

// One instance goes through every activation, so anything left over from an earlier rate meets the
// next. The rates go up and then down again, which also catches buffers sized once for the first
// rate.
std::string ClapCallOrder(std::mt19937& rng)
{
  auto host = NewClap();
  for (const double rate : {44100.0, 96000.0, 48000.0})
  {
    Require(host->Activate(rate, 256), "activate at " + std::to_string(static_cast<int>(rate)) + " Hz refused");
    for (int round = 0; round < 2; ++round)
    {
      host->StartProcess();
      ClapAudio<float> audio(*host, 256);
      audio.Play(rng, 2048, 16);
      // Processing stops before deactivate, as CLAP demands. Between the two rounds the plug-in
      // stays active, so the second start follows a stop without a new activation.
      host->StopProcess();
    }
    host->Deactivate();
  }
  return std::string("three activations, two processing runs each");
}

std::string ClapParameterInfo(std::mt19937&)
{
  auto host = NewClap();
  if (host->NumParams() == 0)
    throw NotApplicable("no parameters");
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i < host->NumParams(); ++i)
  {
    const ClapPluginHost::ParamInfo p = host->Param(i);
    Require(std::find(ids.begin(), ids.end(), p.id) == ids.end(),
            "two parameters share the id " + std::to_string(p.id));
    ids.push_back(p.id);
    Require(!host->ParamName(i).empty(), "parameter " + std::to_string(p.id) + " has no name");
    // The bounds belong to the range. The test for a finite number comes on top because an
    // infinite default would satisfy the comparisons if its bound were infinite too.
    Require(std::isfinite(p.defaultValue) && p.defaultValue >= p.min && p.defaultValue <= p.max,
            "parameter " + std::to_string(p.id) + "'s default is outside its range");
  }
  RequireSaneClapValues(*host, "creation");
  return std::to_string(host->NumParams()) + " parameters with unique ids, names and ranges";
}

// Each value goes to text, back to a number, to text again and back once more. Only the last two
// numbers must agree, since the first text may round: 0.123 shown as "0.12" reads back as 0.12,
// which shows as "0.12" again and passes.
std::string ClapParameterTextRoundTrips(std::mt19937& rng)
{
  auto host = NewClap();
  if (host->NumParams() == 0)
    throw NotApplicable("no parameters");
  int trips = 0, refused = 0;
  std::string firstRefused;
  for (int32_t i = 0; i < host->NumParams(); ++i)
  {
    const ClapPluginHost::ParamInfo p = host->Param(i);
    for (int k = 0; k < 6; ++k)
    {
      // The two ends and the default come first, as the likeliest to be formatted specially, then
      // three random values. In a range of 20 to 220 a draw of 0.25 gives 70.
      const double v = k == 0   ? p.min
                       : k == 1 ? p.max
                       : k == 2 ? p.defaultValue
                                : p.min + UniformValue(rng) * (p.max - p.min);
      std::string text, again;
      Require(host->ValueText(i, v, text), "parameter " + std::to_string(p.id) + " gives no text");
      double back = 0.0;
      if (!host->TextValue(i, text, back))
      {
        // A refused text is counted and skipped, not thrown, so the remaining values are still
        // tried; the post-increment keeps only the first one for the message.
        if (refused++ == 0)
          firstRefused = "parameter " + std::to_string(p.id) + " " + Quote(text);
        continue;
      }
      // A text rounds its value, so what it reads back as may
      // lie a rounding outside the range (0.100000 under a
      // minimum of the float 0.1); only a number is required.
      Require(std::isfinite(back),
              "parameter " + std::to_string(p.id) + ": " + Quote(text) + " reads back as no number");
      // The value read from a text is read again from its own
      // text: a text's value stands, whatever the rounding of
      // the first text (-0.00 may come back as 0.00).
      const bool told = host->ValueText(i, back, again);
      Require(told, "parameter " + std::to_string(p.id) + ": " + Quote(text) + " reads back as " +
                        Exact(static_cast<float>(back)) + ", which gives no text");
      double backAgain = 0.0;
      // Compared exactly, without a tolerance: both numbers were read from texts, so no rounding
      // of the original value is left to excuse. The && keeps backAgain out of the comparison when
      // the text is refused.
      Require(host->TextValue(i, again, backAgain) && backAgain == back,
              "parameter " + std::to_string(p.id) + ": " + Quote(text) + " reads back as " +
                  Exact(static_cast<float>(back)) + ", whose text " + Quote(again) + " reads as " +
                  Exact(static_cast<float>(backAgain)));
      ++trips;
    }
  }
  // Given after all parameters are through, so the warning carries the full number of refusals.
  Expect(refused == 0,
         std::to_string(refused) + " texts of its own refused by text_to_value, the first " + firstRefused);
  return std::to_string(trips) + " texts read back to values that their own texts give again";
}

// The same steps run in the two states in which CLAP lets parameters change without a process
// call: inactive, and active but not processing.
std::string ClapParameterFlush(std::mt19937& rng)
{
  auto host = NewClap();
  if (host->NumParams() == 0)
    throw NotApplicable("no parameters");
  const auto check = [&](const char* when)
  {
    // The first run leaves the writable parameters at their maxima. Without new values here, the
    // second would pass even if its flush did nothing.
    RandomiseClap(*host, rng);
    for (int32_t i = 0; i < host->NumParams(); ++i)
    {
      const ClapPluginHost::ParamInfo p = host->Param(i);
      // A host may not set a read-only parameter, so its value proves nothing about flush.
      if (p.flags & CLAP_PARAM_IS_READONLY)
        continue;
      host->SetPlainValue(i, p.max);
      host->FlushParameters();
      // Exact equality, since the maximum is the plug-in's own number. It is read right after its
      // own flush, before another parameter is touched, so a parameter that moves others does not
      // disturb the result.
      Require(host->PlainValue(i) == p.max,
              "parameter " + std::to_string(p.id) + " did not take its maximum through flush " + when);
    }
    RequireSaneClapValues(*host, std::string("a flush ") + when);
  };
  check("while inactive");
  // No StartProcess follows: once processing, parameter changes would travel with process and not
  // through flush.
  Require(host->Activate(44100.0, 512), "activation refused");
  check("while active and not processing");
  return std::string("every writable parameter took its value through flush");
}

// Each of the twelve pairs of rate and block size gets an instance of its own, so a failure cannot
// come from what an earlier pair left behind.
std::string ClapAudioAtRatesAndBlocks(std::mt19937& rng)
{
  std::string detail;
  for (const double rate : {44100.0, 48000.0, 96000.0})
    for (const int32_t block : {1, 17, 512, 4096})
    {
      // Begins the pair under a name of its own, so that if the process dies, the last line begun
      // tells the parent which rate and block size did it.
      WriteLine("B audio at " + std::to_string(static_cast<int>(rate)) + " Hz, blocks of " + std::to_string(block));
      auto host = ActiveClap(rate, block);
      RandomiseClap(*host, rng);
      double peak = 0.0;
      {
        ClapAudio<float> audio(*host, block);
        // A quarter of a second, 11025 frames at 44100 Hz. The double run below takes half of
        // that, on the same instance after the float run has ended.
        audio.Play(rng, static_cast<int64_t>(rate / 4), 1);
        peak = audio.peak;
      }
      if (host->CanProcessDouble())
      {
        ClapAudio<double> audio(*host, block);
        audio.Play(rng, static_cast<int64_t>(rate / 8), 1);
      }
      // One block size stands for its rate, which keeps the detail to three peaks instead of
      // twelve.
      if (block == 512)
        detail += (detail.empty() ? "" : ", ") + std::to_string(static_cast<int>(rate)) + " Hz peak " +
                  Exact(static_cast<float>(peak));
    }
  // Goes back to the name in the check table, so that a later crash is not blamed on the last
  // pair.
  WriteLine("B audio at rates and block sizes");
  return "44.1, 48 and 96 kHz in blocks of 1 to 4096, float and double where offered; " + detail;
}

std::string ClapStateRoundTrip(std::mt19937& rng)
{
  auto host = ActiveClap();
  RandomiseClap(*host, rng);
  // Nothing happens between the two saves, so a difference comes from saving itself, such as
  // uninitialised bytes or an unstable order.
  const std::vector<uint8_t> first = host->GetChunk(true), second = host->GetChunk(true);
  if (first.empty())
    throw NotApplicable("no state");
  Require(first == second, "two saves in a row differ");
  // Read now, because the instance is gone before the fresh ones are made.
  const std::vector<double> values = ClapValues(*host);
  host.reset();
  // Each render in an instance alone in the process, so that
  // what a module keeps for all its instances starts alike.
  std::vector<float> sound[2];
  for (int which = 0; which < 2; ++which)
  {
    auto fresh = ActiveClap();
    // The second argument limits what the stream gives a call: first the whole state, then one
    // byte. A loader that takes a short read for the end of its state fails the second round.
    Require(fresh->LoadState(first, which == 0 ? first.size() : 1),
            which == 0 ? "its own state refused" : "its own state refused a byte at a time");
    const std::vector<double> got = ClapValues(*fresh);
    for (size_t i = 0; i < values.size(); ++i)
      Require(got[i] == values[i], "parameter " + std::to_string(fresh->Param(static_cast<int32_t>(i)).id) +
                                       " comes back as " + Exact(static_cast<float>(got[i])) + ", saved " +
                                       Exact(static_cast<float>(values[i])));
    // Catches state that no parameter shows: values can all agree while other saved content was
    // lost or changed.
    Require(fresh->GetChunk(true) == first, "the loaded state saves other bytes");
    // A fixed seed gives both rounds the same notes. The check's own rng would have moved on by
    // the second, and the sounds could not be compared.
    std::mt19937 notes(7);
    ClapAudio<float> audio(*fresh, 512);
    audio.Play(notes, 8192, 64);
    sound[which] = audio.rendered;
  }
  // Equal in length and in every sample; a NaN fails too, as it equals nothing.
  Require(sound[0] == sound[1], "two instances loaded with the same state sound different");
  return std::to_string(first.size()) + " bytes, whole and a byte a call";
}

// All cases go into one instance in turn, without a reset, so each state meets whatever the one
// before it left. Refusing and accepting are both fine; what counts is that the values stay sane
// and the instance still plays.
std::string ClapInvalidState(std::mt19937& rng)
{
  auto host = ActiveClap();
  RandomiseClap(*host, rng);
  const std::vector<uint8_t> valid = host->GetChunk(true);
  if (valid.empty())
    throw NotApplicable("no state");
  std::vector<std::vector<uint8_t>> cases;
  // Truncations: every length below 80, where a header is likely to lie, then coarser steps to
  // bound the number of cases. A state of 1000 bytes steps by 11 from 80 on, giving 80 + 84 = 164
  // cases. The empty state is among them, the whole one is not.
  for (size_t n = 0; n < valid.size(); n += (n < 80 ? 1 : 1 + valid.size() / 97))
    cases.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
  for (int i = 0; i < 60; ++i)
  {
    // Random lengths reach past the valid size as well: up to 2064 bytes for a state of 1000.
    std::vector<uint8_t> bytes(static_cast<size_t>(Uniform(rng, 0, static_cast<int>(2 * valid.size() + 64))));
    for (uint8_t& b : bytes)
      b = static_cast<uint8_t>(rng());
    // Every other case begins with 16 genuine bytes, so that it may get past a test of the opening
    // bytes and bring the random rest to the code behind it.
    if (i % 2 == 1 && valid.size() >= 16 && bytes.size() >= 16)
      std::copy(valid.begin(), valid.begin() + 16, bytes.begin());
    cases.push_back(std::move(bytes));
  }
  int accepted = 0;
  for (const auto& bytes : cases)
  {
    // Names the size of the case about to load, so a crash can be traced to it.
    WriteLine("B invalid and random state refused or handled without harm: " + std::to_string(bytes.size()) + " bytes");
    // The piece size grows with the state and is at least 1, even for an empty one. Ten bytes come
    // in pieces of 4, 4 and 2.
    accepted += host->LoadState(bytes, 1 + bytes.size() / 3) ? 1 : 0;
    RequireSaneClapValues(*host, "a " + std::to_string(bytes.size()) + "-byte state");
  }
  WriteLine("B invalid and random state refused or handled without harm");
  ClapAudio<float> audio(*host, 512);
  audio.Play(rng, 2048, 64);
  return std::to_string(cases.size()) + " states, " + std::to_string(accepted) + " accepted";
}

std::string ClapOutputEventsAndGestures(std::mt19937& rng)
{
  auto host = ActiveClap();
  // Where the tools' editor probe is offered, edits made in the
  // editor go out as output events while audio runs.
  const auto controls = static_cast<int32_t>(host->EditorProbeRequest(kProbeControlCount, nullptr));
  int edits = 0;
  for (int round = 0; round < 4; ++round)
  {
    RandomiseClap(*host, rng);
    ClapAudio<float> audio(*host, 512);
    audio.Play(rng, 2048, 32);
    // Picks controls at random until one can be edited, then leaves by the break, so a round makes
    // one edit at most. The picks may repeat, so a round can also end without an edit.
    for (int32_t i = 0; i < controls && i < 1024; ++i)
    {
      EditorProbeControlState control{};
      control.index = Uniform(rng, 0, controls - 1);
      // Passes over a control that gives no state, belongs to no parameter or is disabled, since a
      // drag on it would say nothing about gestures.
      if (host->EditorProbeRequest(kProbeControlState, &control) != 1 || control.paramIndex < 0 ||
          control.disabled != 0)
        continue;
      const int32_t x = (control.left + control.right) / 2, y = (control.top + control.bottom) / 2;
      EditorProbeMouse down{kProbeMouseDown, x, y, 0, 0, 0, 0, 0, 0};
      EditorProbeMouse drag{kProbeMouseDrag, x, y - 20, 0, -20, 0, 0, 0, 0};
      EditorProbeMouse up{kProbeMouseUp, x, y - 20, 0, 0, 0, 0, 0, 0};
      host->EditorProbeRequest(kProbeMouse, &down);
      // Audio runs between press, drag and release, so the start of the gesture, its values and
      // its end can go out in separate blocks, as they do under a real hand.
      audio.Play(rng, 512, 512);
      host->EditorProbeRequest(kProbeMouse, &drag);
      audio.Play(rng, 512, 512);
      host->EditorProbeRequest(kProbeMouse, &up);
      ++edits;
      break;
    }
    // Gives events still queued after the release a chance to go out before the counts are read.
    audio.Play(rng, 2048, 32);
    host->StopProcess();
  }
  host->Deactivate();
  const ClapPluginHost::OutputCounts n = host->Outputs();
  std::string calls;
  for (const std::string& call : host->Callbacks())
    calls += (calls.empty() ? "" : ", ") + call;
  // Totals over all rounds and parameters, taken after the plug-in is stopped and deactivated,
  // when no process call can add to them.
  Require(n.gestureBegins == n.gestureEnds,
          std::to_string(n.gestureBegins) + " gestures begun, " + std::to_string(n.gestureEnds) + " ended");
  return std::to_string(edits) + " edits in the editor, " + std::to_string(n.values) + " output values, " +
         std::to_string(n.gestureBegins) + " gestures; " +
         "host calls: " + (calls.empty() ? std::string("none") : calls);
}

std::string ClapNotePortDialects(std::mt19937& rng)
{
  auto host = ActiveClap();
  const ClapPluginHost::Identity id = host->Describe();
  if (id.noteInputs.empty())
    throw NotApplicable("no note input");
  // One sign of a dialect is enough: a port that offers neither CLAP nor MIDI notes still passes
  // if it prefers another.
  for (const ClapPluginHost::NotePort& p : id.noteInputs)
    Require(p.clapDialect || p.midiDialect || p.preferred != "none",
            "note port " + Quote(p.name) + " supports no dialect");
  const std::string features = Features(*host->Plugin()->desc);
  ClapAudio<float> audio(*host, 512);
  audio.Play(rng, 22050, 256);
  // Only an instrument must sound; an effect or a note processor may rightly stay silent when
  // given notes alone.
  if (features.find("instrument") != std::string::npos)
    Require(audio.peak > 0.0, "an instrument is silent for notes in its own dialect");
  return std::to_string(id.noteInputs.size()) + " note input(s), first preferring " + id.noteInputs.front().preferred +
         "; notes sound, peak " + Exact(static_cast<float>(audio.peak));
}

std::string ClapEditorCycles(std::mt19937&)
{
  auto host = NewClap();
  auto gui = static_cast<const clap_plugin_gui_t*>(host->Plugin()->get_extension(host->Plugin(), CLAP_EXT_GUI));
  if (gui == nullptr)
    throw NotApplicable("no editor");
#ifdef _WIN32
  const char* api = CLAP_WINDOW_API_WIN32;
#else
  const char* api = CLAP_WINDOW_API_X11;
#endif
  // The false asks for an embedded window, not a floating one. An editor that can only float is
  // not applicable here, not a failure.
  if (!gui->is_api_supported(host->Plugin(), api, false))
    throw NotApplicable(std::string("no embedded ") + api + " editor");
  uint32_t w = 0, h = 0;
  for (int round = 0; round < 3; ++round)
  {
    Require(gui->create(host->Plugin(), api, false), "gui.create refused");
    // The answer is not looked at, since a plug-in may decline a scale it does not use.
    gui->set_scale(host->Plugin(), 1.0);
    Require(gui->get_size(host->Plugin(), &w, &h), "gui.get_size gives no size");
    // Tested before the size is used: the last round's width and height become those of the window
    // made below.
    Require(w > 0 && h > 0 && w <= static_cast<uint32_t>(kMaxEditorSide) && h <= static_cast<uint32_t>(kMaxEditorSide),
            "the editor is " + std::to_string(w) + " x " + std::to_string(h));
    gui->destroy(host->Plugin());
  }
  // Then embedded in a window of ours, twice: shown, hidden,
  // shown again, given the host's idle time, destroyed.
  std::unique_ptr<EditWindow> window;
  try
  {
    window = EditWindow::Create(static_cast<int>(w), static_cast<int>(h), "orbisyn validate");
  }
  catch (const std::exception& e)
  {
    // A window that cannot be made, for instance without a display, ends the check as a failure
    // that names the option to leave the editor out.
    throw CheckFailed(std::string(e.what()) + "; --skip-editor skips the editor checks");
  }
  for (int round = 0; round < 2; ++round)
  {
    int32_t ew = 0, eh = 0;
    Require(host->EditorSize(ew, eh), "gui.get_size gives no size");
    Require(host->OpenEditor(window->Parent(), window->OpenValue()), "gui.set_parent refused the host's window");
    gui->hide(host->Plugin());
    gui->show(host->Plugin());
    for (int i = 0; i < 6; ++i)
    {
      host->IdleEditor();
      window->Wait(std::chrono::milliseconds(10));
    }
    // The editor closes while its parent window still exists; the window is made once and serves
    // both rounds.
    host->CloseEditor();
  }
  return "created and destroyed three times without a parent, then twice in the host's window: " + std::to_string(w) +
         " x " + std::to_string(h);
}

std::string ClapNothingForeignInProcess(std::mt19937& rng)
{
  // Two instances on one thread, taking turns: a lock both
  // take is not either one's own.
  auto a = ActiveClap(), b = ActiveClap();
  ClapAudio<float> audioA(*a, 512), audioB(*b, 512);
  // Nothing here reads the rendered sound, so neither run has to keep it.
  audioA.keep = audioB.keep = false;
  // What is set up on the first call is not held against it.
  audioA.Play(rng, 512, 512);
  audioB.Play(rng, 512, 512);
  // The address of process serves to tell the watch which library is the plug-in's.
  audio_watch::WatchLibraryOf(reinterpret_cast<const void*>(a->Plugin()->process));
  const bool calls = audio_watch::CanWatchSystemCalls();
  audio_watch::Start(calls);
  std::string fault;
  audio_watch::Report ra, rb;
  // An exception is held until the watch has stopped; thrown straight through, it would leave the
  // watch running.
  try
  {
    for (int i = 0; i < 20; ++i)
    {
      // Twenty turns of 2205 frames make 44100 for each instance. Taking the report after every
      // turn credits what was seen to the instance that just played.
      audioA.Play(rng, 2205, 32);
      ra.Add(audio_watch::Take());
      audioB.Play(rng, 2205, 32);
      rb.Add(audio_watch::Take());
    }
  }
  catch (const std::exception& e)
  {
    fault = e.what();
  }
  audio_watch::Stop();
  Require(fault.empty(), fault);
  audio_watch::Report r = ra;
  r.Add(rb);
  // Each Expect throws, so only the first kind of trouble found is reported, allocations before
  // system calls, waits and locks.
  Expect(r.allocations == 0 && r.frees == 0, std::to_string(r.allocations) + " allocations (the first of " +
                                                 std::to_string(r.firstAllocationBytes) + " bytes) and " +
                                                 std::to_string(r.frees) + " frees inside process");
  Expect(r.systemCalls == 0,
         std::to_string(r.systemCalls) + " system calls (" + DescribeSystemCalls(r) + ") inside process");
  Expect(r.waits == 0, std::to_string(r.waits) + " condition or semaphore waits inside process");
  for (const audio_watch::Report& one : {ra, rb})
    Expect(one.distinctLocks <= 1,
           std::to_string(one.distinctLocks) + " different locks taken inside one instance's process");
  // By now neither report holds more than one lock. If both hold the same one, the instances can
  // block each other; a lock A in one and B in the other passes.
  for (int i = 0; i < ra.distinctLocks; ++i)
    Expect(std::find(rb.locks, rb.locks + rb.distinctLocks, ra.locks[i]) == rb.locks + rb.distinctLocks,
           "a lock shared by two instances is taken inside process");
  std::string detail = "a second of notes on each of two instances";
  // Where locks cannot be watched the tests above have nothing to judge, so the detail says so and
  // a pass is not mistaken for proof.
  detail += audio_watch::CanWatchLocks() ? (ra.distinctLocks ? "; one lock per instance, its own" : "; no locks")
                                         : "; locks not watched in this build";
  if (!audio_watch::CanWatchAllocations())
    detail += "; allocations not watched in this build";
  return detail;
}

std::string ClapTwoInstancesOnTwoThreads(std::mt19937&)
{
  auto a = ActiveClap(), b = ActiveClap();
  std::vector<float> sound[2];
  std::string faults[2];
  // Each thread writes only to its own slot of sound and faults, and these are read after both
  // joins, so they need no lock.
  auto run = [&](ClapPluginHost* host, int which)
  {
    // An exception that leaves a thread's function ends the whole process, so it is kept as text
    // and judged on the main thread.
    try
    {
      // A generator for each thread, as one shared between them would be a data race; the equal
      // seeds give both instances the same notes.
      std::mt19937 notes(11);
      ClapAudio<float> audio(*host, 256);
      audio.Play(notes, 44100, 256);
      host->StopProcess();
      sound[which] = audio.rendered;
    }
    catch (const std::exception& e)
    {
      faults[which] = e.what();
    }
  };
  std::thread one(run, a.get(), 0), two(run, b.get(), 1);
  // Both joins come before the Require, which may throw: destroying a thread not yet joined would
  // terminate the process, and the instances must outlive their threads.
  one.join();
  two.join();
  Require(faults[0].empty() && faults[1].empty(), faults[0] + faults[1]);
  return std::string("a second of notes each, at once");
}

} // namespace validator
