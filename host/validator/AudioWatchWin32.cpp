// The audio watch on Windows: nothing is watched yet.

#include "AudioWatch.h"

namespace audio_watch
{

bool CanWatchAllocations()
{
  return false;
}
bool CanWatchLocks()
{
  return false;
}
bool CanWatchSystemCalls()
{
  return false;
}
bool Start(bool systemCalls)
{
  return !systemCalls;
}
Report Take()
{
  return {};
}
void Stop() {}
void WatchLibraryOf(const void*) {}
size_t SanitizerHeapBytes()
{
  return 0;
}
const char* SystemCallName(int)
{
  return nullptr;
}

} // namespace audio_watch
