// Two small libraries for the audio watch's test: the outer one stands for a
// plug-in, which calls into the inner one, a library of the plug-in's own
// rather than a system library. What the inner one imports is watched too.

#include <windows.h>

#include <cstdlib>

#ifdef WATCHED_INNER
// A system call with an argument on the stack (the fifth) and the thread's
// last error left as it was; an allocation of the given size.
extern "C" __declspec(dllexport) int InnerWork(int bytes)
{
  FILETIME times[4] = {};
  SetLastError(1234);
  const BOOL ok = GetProcessTimes(GetCurrentProcess(), &times[0], &times[1], &times[2], &times[3]);
  const DWORD error = GetLastError();
  void* volatile p = std::malloc(static_cast<size_t>(bytes));
  std::free(p);
  return ok && error == 1234 && times[0].dwHighDateTime != 0 ? 1 : 0;
}
#else
extern "C" __declspec(dllimport) int InnerWork(int bytes);

extern "C" __declspec(dllexport) int OuterWork(int bytes)
{
  return InnerWork(bytes);
}
#endif
