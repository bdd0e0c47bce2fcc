// Calls from several threads at once: the editor and its edits while audio
// runs, state set from a background thread, parameter changes racing audio
// blocks, two instances rendering side by side.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CheckBodies.h"
#include "EditorFixtures.h"
#include "Fixtures.h"

namespace validator
{

// Opens and closes the editor three times on this thread while another renders. The editor lives
// for one round of the loop, so closing it also happens during audio.
std::string EditorWhileAudioRuns(std::mt19937& rng)
{
  auto host = Prepared();
  HostWindow window;
  AudioThread audio(*host, static_cast<uint32_t>(rng()));
  for (int round = 0; round < 3; ++round)
  {
    OpenEditor editor(*host, window);
    editor.Idle(std::chrono::milliseconds(80));
  }
  // The audio thread's failure comes back as text from Stop and is raised here, on the thread that
  // runs the check.
  const std::string fault = audio.Stop();
  Require(fault.empty(), fault);
  ReportViolations(*host);
  return std::to_string(audio.Blocks()) + " blocks meanwhile";
}

std::string EditorEditsWhileAudioRuns(std::mt19937& rng)
{
  auto host = Prepared();
  HostWindow window;
  AudioThread audio(*host, static_cast<uint32_t>(rng()));
  // Declared after the host, window and audio thread, so it is destroyed before any of them, also
  // when an exception leaves the function.
  OpenEditor editor(*host, window);
  // The user-interface thread sets each parameter in turn, as
  // an editor does, and clicks and drags at random points of
  // the editor's window.
  for (int32_t i = 0; i < std::max(host->NumParams(), 20); ++i)
  {
    if (i < host->NumParams())
      host->SetParameter(i, UniformValue(rng));
    window.Mouse(Uniform(rng, 0, editor.width - 1), Uniform(rng, 0, editor.height - 1), Uniform(rng, -40, 40));
    editor.Idle(std::chrono::milliseconds(10));
  }
  const std::string fault = audio.Stop();
  Require(fault.empty(), fault);
  RequireFiniteParameters(*host, "the edits");
  ReportViolations(*host);
  return std::to_string(host->NumParams()) + " parameters over " + std::to_string(audio.Blocks()) + " blocks";
}

// Loads program chunks on a background thread while this one keeps the open editor going, then
// checks that the parameters are those of the chunk loaded last.
std::string StateFromBackgroundThread(std::mt19937& rng)
{
  auto host = Prepared();
  if (!HasChunks(*host))
    throw NotApplicable("no chunks");
  if (!host->HasFlag(vst::kFlagHasEditor))
    throw NotApplicable("the plug-in has no editor");
  std::vector<std::vector<uint8_t>> states;
  for (int i = 0; i < 4; ++i)
  {
    RandomiseParameters(*host, rng);
    states.push_back(host->GetChunk(false));
  }
  if (states[0].empty())
    throw NotApplicable("no program chunk given");
  RandomiseParameters(*host, rng);
  const ParameterView last = ViewParameters(*host);
  // The last state goes to the end of the list together with a view of its parameters; the loop
  // below leaves it out, and the final comparison depends on that place.
  states.push_back(host->GetChunk(false));
  HostWindow window;
  OpenEditor editor(*host, window);
  std::atomic<bool> done{false};
  std::thread background(
      [&]
      {
        // The remainder is by one less than the number of states, here 4, so the rounds cycle
        // through states 0 to 3 and round 49 loads state 1. The fifth is loaded once, after the
        // loop, which makes the expected result certain.
        for (int round = 0; round < 50; ++round)
          host->SetChunk(false, states[static_cast<size_t>(round) % (states.size() - 1)]);
        host->SetChunk(false, states.back());
        done = true;
      });
  // The editor is idled on the thread that opened it for as long as the loading lasts, so its
  // redrawing overlaps the state changes.
  while (!done)
    editor.Idle(std::chrono::milliseconds(10));
  background.join();
  const std::string diff = ParameterDifference(last, ViewParameters(*host));
  Require(diff.empty(), "after the last state: " + diff);
  ReportViolations(*host);
  return std::string("51 program chunks");
}

// Sets random parameters as fast as it can while another thread renders 500 blocks of 32 frames,
// about 0.36 s of sound. The number of changes depends on the machine's speed and is only
// reported.
std::string ParameterChangesRacingAudio(std::mt19937& rng)
{
  auto host = Prepared(44100.0, 32);
  std::atomic<bool> go{false}, done{false};
  std::string fault;
  const uint32_t audioSeed = static_cast<uint32_t>(rng());
  std::thread audio(
      [&]
      {
        std::mt19937 r(audioSeed);
        // Waits until the other side has entered its loop, so that blocks are not rendered before
        // the parameter changes are about to start.
        while (!go)
          std::this_thread::yield();
        try
        {
          Audio blocks(*host, 32);
          Notes notes;
          EventList list;
          for (int b = 0; b < 500; ++b)
          {
            notes.Next(r, list, 32);
            blocks.Block(32, &list);
          }
        }
        catch (const std::exception& e)
        {
          fault = e.what();
        }
        // Set after the catch, so that a failed block also ends the loop on the other thread,
        // which would otherwise never stop.
        done = true;
      });
  int64_t changes = 0;
  while (!done)
  {
    go = true;
    host->SetParameter(Uniform(rng, 0, std::max(host->NumParams() - 1, 0)), UniformValue(rng));
    ++changes;
  }
  // The join must come before fault is read, since the audio thread writes that string without a
  // lock.
  audio.join();
  Require(fault.empty(), fault);
  RequireFiniteParameters(*host, "the race");
  ReportViolations(*host);
  return std::to_string(changes) + " changes";
}

std::string TwoInstancesOnTwoThreads(std::mt19937& rng)
{
  auto a = Prepared(), b = Prepared();
  // Each thread writes only its own slot, so the two need no lock between them.
  std::string faults[2];
  const uint32_t seeds[2] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
  PluginHost* hosts[2] = {a.get(), b.get()};
  std::vector<std::thread> threads;
  // The index is captured by value because it changes while the threads start; the arrays are
  // captured by reference and outlive the threads, which are joined below.
  for (int t = 0; t < 2; ++t)
    threads.emplace_back(
        [&, t]
        {
          std::mt19937 r(seeds[t]);
          try
          {
            PlayNotes(*hosts[t], r, 2.0, 64, 512, false);
          }
          catch (const std::exception& e)
          {
            faults[t] = e.what();
          }
        });
  // Both are joined before either fault is raised: an exception that destroyed a thread still
  // joinable would end the whole process.
  for (std::thread& t : threads)
    t.join();
  Require(faults[0].empty(), "first instance: " + faults[0]);
  Require(faults[1].empty(), "second instance: " + faults[1]);
  ReportViolations(*a);
  ReportViolations(*b);
  return std::string("2 s each");
}

} // namespace validator
