// What the audio callbacks do inside, as the audio watch sees it: no
// allocation, no system call, no lock but the instance's own, no unbounded
// wait.

#include <algorithm>
#include <string>
#include <thread>

#include "AudioWatch.h"
#include "CheckBodies.h"
#include "Fixtures.h"

namespace validator
{

// Plays notes on an instance that has already run one block and passes only if the watch counted
// no allocation and no free. A free counts as much as an allocation, so releasing old memory in a
// callback fails too.
std::string NoAllocationInAudio(std::mt19937& rng)
{
  auto host = Prepared(44100.0, 512);
  // A first block outside the watch: what a plug-in sets up
  // once on the first call is not held against it.
  Audio audio(*host, 512);
  audio.Block(512);
  // The address of the dispatcher stands for the library it lies in, so the watch is told which
  // code to observe without needing a file name.
  audio_watch::WatchLibraryOf(reinterpret_cast<const void*>(host->Effect().dispatcher));
  // The flag asks for system calls to be watched as well; they are left out here because
  // NoForeignLockOrSystemCallInAudio judges them.
  audio_watch::Start(false);
  // An exception from playing is kept as text and raised only after the watch has stopped; thrown
  // straight on, it would leave the watch running into the checks that follow.
  std::string fault;
  try
  {
    PlayNotes(*host, rng, 2.0, 32, 512, false, 1);
    if (host->CanProcessDouble())
      PlayNotes(*host, rng, 0.5, 32, 512, true, 1);
  }
  catch (const std::exception& e)
  {
    fault = e.what();
  }
  const audio_watch::Report r = audio_watch::Take();
  audio_watch::Stop();
  Require(fault.empty(), fault);
  Expect(r.allocations == 0 && r.frees == 0, std::to_string(r.allocations) + " allocations (the first of " +
                                                 std::to_string(r.firstAllocationBytes) + " bytes) and " +
                                                 std::to_string(r.frees) + " frees inside process and event calls");
  ReportViolations(*host);
  if (!audio_watch::CanWatchAllocations())
    return std::string("allocations not watched in this build");
  return std::string("2.5 s of notes and parameter changes");
}

// Renders two instances alternately on one thread and keeps a separate report for each. The
// reports are judged singly for waits, system calls and number of locks, then against each other
// for a shared lock.
std::string NoForeignLockOrSystemCallInAudio(std::mt19937& rng)
{
  // Two instances on one dedicated audio thread: a lock both
  // take is not either one's own.
  auto a = Prepared(44100.0, 256);
  auto b = Prepared(44100.0, 256);
  audio_watch::WatchLibraryOf(reinterpret_cast<const void*>(a->Effect().dispatcher));
  // Drawn here so that the audio thread has its own generator: rng is not shared between threads,
  // and the same seed gives the same notes.
  const uint32_t audioSeed = static_cast<uint32_t>(rng());
  std::string fault, unwatched;
  audio_watch::Report ra, rb;
  std::thread audio(
      [&]
      {
        std::mt19937 r(audioSeed);
        try
        {
          Audio blocksA(*a, 256), blocksB(*b, 256);
          Notes notesA, notesB;
          EventList list;
          blocksA.Block(256);
          blocksB.Block(256);
          // Start stands first in the condition so that it runs even where system calls cannot be
          // watched; locks and waits are still judged then.
          if (!audio_watch::Start(audio_watch::CanWatchSystemCalls()) || !audio_watch::CanWatchSystemCalls())
            unwatched = "system calls";
          for (int i = 0; i < 400; ++i)
          {
            notesA.Next(r, list, 256);
            blocksA.Block(256, &list);
            // Taken straight after the first instance's block and again after the second's, so
            // that what each did is added to its own total. One report over both could not tell
            // whose lock was whose.
            const audio_watch::Report one = audio_watch::Take();
            notesB.Next(r, list, 256);
            blocksB.Block(256, &list);
            const audio_watch::Report two = audio_watch::Take();
            ra.Add(one);
            rb.Add(two);
          }
          audio_watch::Stop();
        }
        catch (const std::exception& e)
        {
          audio_watch::Stop();
          fault = e.what();
        }
      });
  audio.join();
  Require(fault.empty(), fault);
  const audio_watch::Report both[2] = {ra, rb};
  for (const audio_watch::Report& r : both)
  {
    Expect(r.waits == 0, std::to_string(r.waits) + " condition or semaphore waits inside audio callbacks");
    Expect(r.systemCalls == 0, std::to_string(r.systemCalls) + " system calls (" + DescribeSystemCalls(r) +
                                   ") inside process and event calls");
    // One lock is allowed as the instance's own. An instance that takes two different ones fails
    // even if the other instance touches neither.
    Expect(r.distinctLocks <= 1,
           std::to_string(r.distinctLocks) + " different locks taken inside one instance's audio callbacks");
  }
  // The count above cannot see a shared lock: if both instances take the same single lock, each
  // has one distinct lock and passes. Looking up each lock of the first among those of the second
  // finds it.
  for (int i = 0; i < ra.distinctLocks; ++i)
    Expect(std::find(rb.locks, rb.locks + rb.distinctLocks, ra.locks[i]) == rb.locks + rb.distinctLocks,
           "a lock shared by two instances is taken inside audio callbacks");
  ReportViolations(*a);
  ReportViolations(*b);
  std::string detail = ra.distinctLocks ? "one lock per instance, its own" : std::string("no locks");
  if (!audio_watch::CanWatchLocks())
    detail = "locks not watched in this build";
  if (!unwatched.empty())
    detail += "; " + unwatched + " not watched here";
  return detail;
}

} // namespace validator
