// The audio watch on Windows: the test plug-in's faults seen through its
// import table, nothing seen outside audio callbacks or on other threads,
// and what Orbisyn.dll itself does while it plays.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioCallback.h"
#include "AudioWatch.h"
#include "EventList.h"
#include "PluginHost.h"

namespace
{

constexpr int kBlock = 256;

std::string Faulty(const std::string& fault)
{
  return std::string(ORBISYN_FAULTY_DIR) + "/faulty_" + fault + ".dll";
}

// One instance with its output buffers; each block optionally starts a note.
class Player
{
public:
  explicit Player(const std::string& path) : host(path, 44100.0, kBlock), left(kBlock), right(kBlock)
  {
    host.Dispatch(vst::kEffSetProgram, 0, 6); // a polyphonic one where there are programs
    Block(false);                             // the first block, which makes this thread the audio thread
  }

  void Block(bool note)
  {
    if (note)
    {
      EventList list;
      list.Add(0, 0x90, static_cast<uint8_t>(48 + (notes++ * 7) % 36), 100);
      list.Add(kBlock / 2, 0x80, static_cast<uint8_t>(48 + ((notes + 3) * 7) % 36), 0);
      host.SendEvents(list.Build());
    }
    float* outputs[2] = {left.data(), right.data()};
    host.ProcessFloat(nullptr, outputs, kBlock);
  }

  void Watch() { audio_watch::WatchLibraryOf(reinterpret_cast<const void*>(host.Effect().dispatcher)); }

  PluginHost host;
  std::vector<float> left, right;
  int notes = 0;
};

// What one thread's watch saw over some blocks of one instance.
audio_watch::Report Watched(Player& player, int blocks)
{
  player.Watch();
  EXPECT_TRUE(audio_watch::Start(true));
  for (int i = 0; i < blocks; ++i)
    player.Block(i % 4 == 0);
  const audio_watch::Report r = audio_watch::Take();
  audio_watch::Stop();
  return r;
}

std::vector<std::string> SystemCallNames(const audio_watch::Report& r)
{
  std::vector<std::string> names;
  for (int i = 0; i < r.distinctSystemCalls; ++i)
  {
    const char* name = audio_watch::SystemCallName(r.systemCallNumbers[i]);
    names.push_back(name ? std::string(name) : std::to_string(r.systemCallNumbers[i]));
  }
  return names;
}

TEST(AudioWatchWin32, CanWatchEverything)
{
  EXPECT_TRUE(audio_watch::CanWatchAllocations());
  EXPECT_TRUE(audio_watch::CanWatchLocks());
  EXPECT_TRUE(audio_watch::CanWatchSystemCalls());
  EXPECT_EQ(audio_watch::SanitizerHeapBytes(), 0u);
  EXPECT_EQ(audio_watch::SystemCallName(-1), nullptr);
  EXPECT_EQ(audio_watch::SystemCallName(1 << 20), nullptr);
}

TEST(AudioWatchWin32, CleanPluginShowsNothing)
{
  Player player(Faulty("none"));
  const audio_watch::Report r = Watched(player, 64);
  EXPECT_EQ(r.allocations, 0u);
  EXPECT_EQ(r.frees, 0u);
  EXPECT_EQ(r.systemCalls, 0u) << testing::PrintToString(SystemCallNames(r));
  EXPECT_EQ(r.lockCalls, 0u);
  EXPECT_EQ(r.waits, 0u);
}

TEST(AudioWatchWin32, AllocationsAreCountedWithTheFirstSize)
{
  Player player(Faulty("allocates"));
  const audio_watch::Report r = Watched(player, 10);
  // new int[frames] and delete[] in every process call.
  EXPECT_EQ(r.allocations, 10u);
  EXPECT_EQ(r.frees, 10u);
  EXPECT_EQ(r.firstAllocationBytes, kBlock * sizeof(int));
  EXPECT_EQ(r.systemCalls, 0u) << testing::PrintToString(SystemCallNames(r));
}

TEST(AudioWatchWin32, SystemCallIsCountedAndNamed)
{
  Player player(Faulty("system_call"));
  // Watching twice must not wrap a stub in another one.
  player.Watch();
  const audio_watch::Report r = Watched(player, 10);
  EXPECT_EQ(r.systemCalls, 10u);
  EXPECT_EQ(SystemCallNames(r), std::vector<std::string>{"GetProcessTimes"});
  EXPECT_EQ(r.allocations, 0u);
}

TEST(AudioWatchWin32, WaitIsCountedAsAWaitAndASystemCall)
{
  Player player(Faulty("waits"));
  const audio_watch::Report r = Watched(player, 10);
  EXPECT_EQ(r.waits, 10u);
  EXPECT_EQ(SystemCallNames(r), std::vector<std::string>{"SleepConditionVariableSRW"});
  // The wait's own lock, one for the whole library.
  EXPECT_EQ(r.distinctLocks, 1);
  EXPECT_EQ(r.lockCalls, 10u);
}

// Two instances on one thread, each block's report taken apart: a lock both
// take is the same address in both reports.
TEST(AudioWatchWin32, SharedLockIsOneAddressInTwoInstances)
{
  Player a(Faulty("shared_lock")), b(Faulty("shared_lock"));
  a.Watch();
  ASSERT_TRUE(audio_watch::Start(true));
  a.Block(true);
  const audio_watch::Report ra = audio_watch::Take();
  b.Block(true);
  const audio_watch::Report rb = audio_watch::Take();
  audio_watch::Stop();
  ASSERT_EQ(ra.distinctLocks, 1);
  ASSERT_EQ(rb.distinctLocks, 1);
  EXPECT_EQ(ra.locks[0], rb.locks[0]);
  EXPECT_EQ(ra.systemCalls + rb.systemCalls, 0u) << testing::PrintToString(SystemCallNames(ra));
}

// What the plug-in does outside its audio callbacks, or on a thread that is
// not watched, or after Stop, is not held against it.
TEST(AudioWatchWin32, OnlyAudioCallbacksOfTheWatchedThreadCount)
{
  Player player(Faulty("allocates"));
  player.Watch();
  ASSERT_TRUE(audio_watch::Start(false));
  {
    // A second instance made and closed here: its new and delete are
    // outside any audio callback.
    PluginHost other(Faulty("allocates"), 44100.0, kBlock);
  }
  std::thread([&] { player.Block(false); }).join();
  EXPECT_EQ(audio_watch::Take().allocations, 0u);
  audio_watch::Stop();
  player.Block(false);
  ASSERT_TRUE(audio_watch::Start(false));
  EXPECT_EQ(audio_watch::Take().allocations, 0u);
  audio_watch::Stop();
}

// Another watched thread keeps a report of its own.
TEST(AudioWatchWin32, ThreadsKeepTheirOwnReports)
{
  Player player(Faulty("allocates"));
  player.Watch();
  ASSERT_TRUE(audio_watch::Start(false));
  audio_watch::Report there;
  std::thread(
      [&]
      {
        audio_watch::Start(false);
        player.Block(false);
        player.Block(false);
        there = audio_watch::Take();
        audio_watch::Stop();
      })
      .join();
  EXPECT_EQ(there.allocations, 2u);
  EXPECT_EQ(audio_watch::Take().allocations, 0u);
  player.Block(false);
  EXPECT_EQ(audio_watch::Take().allocations, 1u);
  audio_watch::Stop();
}

// A library unloaded and loaded again has a fresh import table: watching it
// again finds it.
TEST(AudioWatchWin32, ReloadedLibraryIsWatchedAgain)
{
  for (int round = 0; round < 2; ++round)
  {
    Player player(Faulty("system_call"));
    const audio_watch::Report r = Watched(player, 3);
    EXPECT_EQ(r.systemCalls, 3u) << "round " << round;
  }
}

HMODULE LoadTestLibrary(const char* name)
{
  std::string path = std::string(ORBISYN_FAULTY_DIR) + "/" + name;
  std::replace(path.begin(), path.end(), '/', '\\');
  return LoadLibraryA(path.c_str());
}

// Where the module's import of the function points now.
const uint8_t* ImportTarget(HMODULE module, const char* function)
{
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d)
  {
    const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + d->OriginalFirstThunk);
    const auto* slot = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
    for (; name->u1.AddressOfData != 0; ++name, ++slot)
      if (!IMAGE_SNAP_BY_ORDINAL64(name->u1.Ordinal) &&
          std::strcmp(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData)->Name, function) ==
              0)
        return reinterpret_cast<const uint8_t*>(slot->u1.Function);
  }
  return nullptr;
}

// A library the plug-in imports from that is neither the system's nor the
// C runtime's is the plug-in's own: its imports are watched as well. The
// stub passes a stack argument on and keeps the last error.
TEST(AudioWatchWin32, LibrariesOfThePluginsOwnAreWatched)
{
  // The inner one first: a library's own folder is not searched for the
  // libraries it needs.
  const HMODULE inner = LoadTestLibrary("watched_inner.dll");
  const HMODULE outer = LoadTestLibrary("watched_outer.dll");
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  const auto work = reinterpret_cast<int (*)(int)>(reinterpret_cast<void (*)()>(GetProcAddress(outer, "OuterWork")));
  ASSERT_NE(work, nullptr);
  audio_watch::WatchLibraryOf(reinterpret_cast<const void*>(work));
  ASSERT_TRUE(audio_watch::Start(true));
  int worked = 0;
  {
    audio_callback::Scope scope;
    worked = work(100);
  }
  const audio_watch::Report r = audio_watch::Take();
  audio_watch::Stop();
  EXPECT_EQ(worked, 1);
  EXPECT_EQ(SystemCallNames(r), std::vector<std::string>{"GetProcessTimes"});
  EXPECT_EQ(r.allocations, 1u);
  EXPECT_EQ(r.firstAllocationBytes, 100u);
  EXPECT_EQ(r.frees, 1u);
  FreeLibrary(outer);
  FreeLibrary(inner);
}

// A stack walk from inside Note, or from anywhere in the stub's prolog, comes
// out at the plug-in's return address with the stack as it was before the
// call. Past the epilog's first instruction only an unwinder that reads
// epilogs of this form gets it right; wine's does not, so those points are
// not tested.
TEST(AudioWatchWin32, StubsUnwind)
{
  const HMODULE inner = LoadTestLibrary("watched_inner.dll");
  ASSERT_NE(inner, nullptr);
  audio_watch::WatchLibraryOf(reinterpret_cast<const void*>(GetProcAddress(inner, "InnerWork")));
  const uint8_t* stub = ImportTarget(inner, "GetProcessTimes");
  ASSERT_NE(stub, nullptr);
  ASSERT_NE(reinterpret_cast<FARPROC>(stub), GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProcessTimes"));

  // The stub's stack below the return address: shadow space and xmm saves,
  // then rcx, rdx, r8, r9 as pushed.
  alignas(16) uint64_t stack[32] = {};
  const uint64_t kReturn = 0x12345678, kSaved[4] = {11, 22, 33, 44};
  for (int i = 0; i < 4; ++i)
    stack[0x68 / 8 + i] = kSaved[i];
  stack[0x88 / 8] = kReturn;
  const struct
  {
    size_t at;     // in the stub
    size_t popped; // bytes of the stub's frame not yet there
  } points[] = {{0, 0x88}, {2, 0x80}, {4, 0x78}, {5, 0x70}, {6, 0x68}, {10, 0}, {56, 0}, {80, 0}};
  for (const auto& point : points)
  {
    CONTEXT context = {};
    context.Rip = reinterpret_cast<DWORD64>(stub + point.at);
    context.Rsp = reinterpret_cast<DWORD64>(stack) + point.popped;
    DWORD64 base = 0;
    RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
    ASSERT_NE(entry, nullptr) << point.at;
    EXPECT_EQ(base + entry->BeginAddress, reinterpret_cast<DWORD64>(stub)) << point.at;
    void* handlerData = nullptr;
    DWORD64 frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, entry, &context, &handlerData, &frame, nullptr);
    EXPECT_EQ(context.Rip, kReturn) << point.at;
    EXPECT_EQ(context.Rsp, reinterpret_cast<DWORD64>(stack) + 0x90) << point.at;
    if (point.at >= 2)
    {
      EXPECT_EQ(context.R9, kSaved[3]) << point.at;
    }
  }
  FreeLibrary(inner);
}

// The stubs hand every argument on untouched: Orbisyn.dll renders the same
// samples watched as not.
TEST(AudioWatchWin32, WatchChangesNoSample)
{
  std::vector<float> samples[2];
  for (int watched = 0; watched < 2; ++watched)
  {
    Player player(ORBISYN_PLUGIN_PATH);
    if (watched)
    {
      player.Watch();
      ASSERT_TRUE(audio_watch::Start(true));
    }
    for (int i = 0; i < 100; ++i)
    {
      player.Block(i % 4 == 0);
      samples[watched].insert(samples[watched].end(), player.left.begin(), player.left.end());
    }
    audio_watch::Stop();
  }
  float peak = 0.0f;
  for (float v : samples[0])
    peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.01f);
  EXPECT_TRUE(samples[0] == samples[1]);
}

// Orbisyn.dll playing notes in two instances on one thread: each takes its
// own lock and nothing else.
TEST(AudioWatchWin32, OrbisynTakesOnlyItsOwnLock)
{
  Player a(ORBISYN_PLUGIN_PATH), b(ORBISYN_PLUGIN_PATH);
  a.Watch();
  ASSERT_TRUE(audio_watch::Start(true));
  audio_watch::Report ra, rb;
  for (int i = 0; i < 200; ++i)
  {
    a.Block(i % 4 == 0);
    const audio_watch::Report one = audio_watch::Take();
    b.Block(i % 3 == 0);
    const audio_watch::Report two = audio_watch::Take();
    for (auto [into, from] : {std::pair{&ra, &one}, std::pair{&rb, &two}})
    {
      into->allocations += from->allocations;
      into->frees += from->frees;
      into->waits += from->waits;
      into->lockCalls += from->lockCalls;
      into->systemCalls += from->systemCalls;
      for (int k = 0; k < from->distinctSystemCalls && into->distinctSystemCalls < audio_watch::kMaxNoted; ++k)
        into->systemCallNumbers[into->distinctSystemCalls++] = from->systemCallNumbers[k];
      for (int k = 0; k < from->distinctLocks; ++k)
        if (std::find(into->locks, into->locks + into->distinctLocks, from->locks[k]) ==
                into->locks + into->distinctLocks &&
            into->distinctLocks < audio_watch::kMaxNoted)
          into->locks[into->distinctLocks++] = from->locks[k];
    }
  }
  audio_watch::Stop();
  for (const audio_watch::Report* r : {&ra, &rb})
  {
    EXPECT_EQ(r->allocations, 0u);
    EXPECT_EQ(r->frees, 0u);
    EXPECT_EQ(r->waits, 0u);
    EXPECT_EQ(r->systemCalls, 0u) << testing::PrintToString(SystemCallNames(*r));
    EXPECT_EQ(r->distinctLocks, 1);
    EXPECT_GE(r->lockCalls, 200u);
  }
  EXPECT_NE(ra.locks[0], rb.locks[0]);
}

} // namespace
