#pragma once

#include <stdexcept>
#include <string>

// What a check's body has to tell of its result: the verdicts it throws, the
// warnings it notes on the way, and the lines its process writes to the
// parent.
namespace validator
{

// Lines from a check: "B name" when a check begins, "P name\tdetail" and
// "F name\treason" for its result. A child that dies leaves its last begun
// check without a result, which the parent reports as the crash.
void WriteLine(const std::string& line);

// Thrown where a check cannot apply to the plug-in (no editor, no chunks,
// fewer than two programs): nothing to check, and said so.
struct NotApplicable : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// A fault: the interface broken.
struct CheckFailed : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// What real hosts suffer from but the interface does not forbid.
struct CheckWarning : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

void Require(bool condition, const std::string& reason);
void Expect(bool condition, const std::string& reason);

// Warnings met on the way that do not end the check (a subnormal sample on
// the audio thread), given with its result. One check per process.
void Note(const std::string& warning);
std::string TakeNoted();

// How a check's result counts: a probe outside the interface's contract
// (a block larger than announced, a rate change while resumed) finds only
// what hosts that do so would meet, never a fault of the plug-in's.
enum class Contract
{
  within,
  outside
};

} // namespace validator
