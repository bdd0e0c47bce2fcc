/*
 * Carries a check's outcome out of its body: a failed condition leaves as an exception, while
 * noted warnings gather in one list for the process, guarded by a mutex, until taken.
 */
#include "CheckResult.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "ValidatorPlatform.h"

namespace validator
{

void WriteLine(const std::string& line)
{
  std::string text = line;
  // A line is one message to the parent, so a newline inside a reason would split it.
  std::replace(text.begin(), text.end(), '\n', ' ');
  validator_platform::WriteLine(text);
}

void Require(bool condition, const std::string& reason)
{
  if (!condition)
    throw CheckFailed(reason);
}

void Expect(bool condition, const std::string& reason)
{
  if (!condition)
    throw CheckWarning(reason);
}

namespace
{
std::mutex notedLock;
std::vector<std::string> noted;
} // namespace

void Note(const std::string& warning)
{
  std::lock_guard<std::mutex> lock(notedLock);
  // A warning met in every block is kept once.
  if (std::find(noted.begin(), noted.end(), warning) == noted.end())
    noted.push_back(warning);
}

std::string TakeNoted()
{
  std::lock_guard<std::mutex> lock(notedLock);
  std::string all;
  for (const std::string& n : noted)
    all += (all.empty() ? "" : "; ") + n;
  noted.clear();
  return all;
}

} // namespace validator
