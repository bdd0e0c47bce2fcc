#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Validator.h"

// What the checks need of the operating system; one file per platform
// (platform/linux/ValidatorPlatform.cpp, platform/win32/...).
namespace validator_platform
{

// How a check's process ended when it gave no result of its own.
struct ChildEnd
{
  bool hung = false;
  std::string how; // e.g. "crashed (Segmentation fault)"; empty when it ended normally
};

// Runs the check numbered `index` in a process of its own, handing each line
// it writes to onLine, until the process ends or `limit` has passed (it is
// then killed and reported hung). Where the platform forks, the child runs
// runHere, which writes the check's lines; elsewhere the child is this
// program again, started with `options` and told to run that check alone.
ChildEnd RunChild(const ValidatorOptions& options, int index, const std::function<void()>& runHere,
                  const std::function<void(const std::string&)>& onLine, std::chrono::seconds limit);

// In a check's process: where its lines go (the channel the parent passed),
// one line written, and the process ended at once, its check done.
void SetResultChannel(uint64_t channel);
void WriteLine(const std::string& line);
[[noreturn]] void EndChild();

bool IsRegularFile(const std::string& path);

// Editors look up the atoms of a window manager's protocols and may fail,
// or end the process, where none runs to have made them. Where the display
// has no window manager this makes them and keeps them for the run (a
// connection held open until the validator ends, so that the server does
// not reset between checks); it returns what was done, to be said, or
// nothing where a window manager runs or the platform has no such need.
std::string ProvideWindowManagerAtoms();

// The process's memory in use, in bytes: its resident memory, or on Windows
// its committed memory outside loaded images; kProcessMemoryName says which.
size_t ProcessMemoryBytes();
extern const char* const kProcessMemoryName;

// Whole pages, writable, followed by one that is not accessible at all.
class GuardedPages
{
public:
  explicit GuardedPages(size_t bytes); // throws std::runtime_error when they cannot be had
  ~GuardedPages();
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  // The first inaccessible byte; at least `bytes` writable ones lie before it.
  uint8_t* End() const { return end; }

private:
  uint8_t* base = nullptr;
  uint8_t* end = nullptr;
  size_t size = 0;
};

} // namespace validator_platform
