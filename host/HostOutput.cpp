/*
 * Keeps the stream set apart for the host's own output, with stdout as the fallback, and turns its
 * final flush into success or a reason.
 */
#include "HostOutput.h"

#include <cerrno>
#include <cstring>

#include "HostPlatform.h"

namespace
{

SeparatedOutput separated;

} // namespace

void SeparateHostOutput()
{
  separated = SeparateStandardOutput();
}

std::FILE* HostOut()
{
  return separated.own != nullptr ? separated.own : stdout;
}

bool FinishHostOutput(std::string& reason)
{
  std::FILE* out = HostOut();
  // Cleared so that an older, unrelated errno is not reported.
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  const int error = errno;
  if (separated.wasClosed)
  {
    reason = std::strerror(EBADF);
    return false;
  }
  if (!flushed || std::ferror(out) != 0)
  {
    reason = error != 0 ? std::strerror(error) : "a write failed";
    return false;
  }
  return true;
}
