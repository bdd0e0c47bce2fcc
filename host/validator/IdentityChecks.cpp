// Opening and closing: cold and warm, beside other instances and a hundred
// times over; the identity and counts a host reads first; the bounds of the
// strings it asks for.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "CheckBodies.h"
#include "Fixtures.h"

namespace validator
{

// Each check opens instances of its own through Prepared or NewInstance, times them or reads from
// them, and returns a sentence that RunHere writes as the detail of a pass. A Require that does
// not hold throws and ends the check early, yet the instances on the stack still pass on their
// findings, because their deleter calls ReportViolations. The explicit calls do the same on the
// normal path, before the sentence is returned.
std::string OpenCold(std::mt19937&)
{
  const auto t0 = std::chrono::steady_clock::now();
  auto host = Prepared();
  // Read right after Prepared returns, so that reporting is not timed; a steady clock does not
  // jump when the system time is set.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  ReportViolations(*host);
  char text[48];
  std::snprintf(text, sizeof text, "%.1f ms to a prepared instance", ms);
  return std::string(text);
}

std::string OpenWarm(std::mt19937&)
{
  auto first = Prepared();
  {
    auto second = Prepared();
    // Both instances are alive here, so equal addresses can only mean one record handed out twice.
    Require(&second->Effect() != &first->Effect(), "a second instance shares the first's record");
    ReportViolations(*second);
  }
  // The second instance went with its scope, so this closes the last one before the third is
  // opened.
  first.reset();
  auto again = Prepared(); // the library loaded anew
  ReportViolations(*again);
  return std::string("a second instance beside the first, and a third after both closed");
}

std::string IdentityAndCounts(std::mt19937&)
{
  auto host = Prepared();
  Require(host->NumOutputs() > 0, "no outputs");
  Require(host->UniqueId() != 0, "unique ID 0");
  const intptr_t version = host->VstVersion();
  Require(version >= 2400, "interface version " + std::to_string(version) + ", not 2.4");
  std::ostringstream s;
  s << Quote(host->EffectName()) << " by " << Quote(host->VendorString()) << ", product "
    << Quote(host->ProductString()) << ", version " << host->VendorVersion() << ", " << host->NumParams()
    << " parameters, " << host->NumPrograms() << " programs, " << host->NumInputs() << " in, " << host->NumOutputs()
    << " out, category " << host->Category();
  ReportViolations(*host);
  return s.str();
}

std::string StringAnswersBounded(std::mt19937&)
{
  auto host = Prepared();
  size_t names = 0, labels = 0, displays = 0, programs = 0;
  for (int32_t i = 0; i < host->NumParams(); ++i)
  {
    names = std::max(names, host->ParamName(i).size());
    labels = std::max(labels, host->ParamLabel(i).size());
    displays = std::max(displays, host->ParamDisplay(i).size());
  }
  for (int32_t p = 0; p < host->NumPrograms(); ++p)
    programs = std::max(programs, host->ProgramNameIndexed(p).size());
  programs = std::max(programs, host->ProgramName().size());
  // These three answers are dropped: asking is enough for the host to record what it finds.
  host->EffectName();
  host->VendorString();
  host->ProductString();
  int records = 0;
  vst::VstPinProperties pin{};
  for (int32_t i = 0; i < host->NumInputs(); ++i)
    records += host->PinProperties(true, i, pin);
  for (int32_t i = 0; i < host->NumOutputs(); ++i)
    records += host->PinProperties(false, i, pin);
  vst::VstParameterProperties properties{};
  for (int32_t i = 0; i < host->NumParams(); ++i)
    records += host->ParameterProperties(i, properties);
  ReportViolations(*host);
  // One byte goes to the terminator, so with 8 bytes a name of 10 characters is reported as 3
  // past.
  constexpr size_t nominal = vst::kMaxParamStringLength - 1;
  auto past = [](size_t n)
  { return n > nominal ? " (" + std::to_string(n - nominal) + " past the nominal 8 bytes)" : std::string(); };
  return "names up to " + std::to_string(names) + " characters" + past(names) + ", labels up to " +
         std::to_string(labels) + past(labels) + ", display texts up to " + std::to_string(displays) + past(displays) +
         ", program names up to " + std::to_string(programs) + ", " + std::to_string(records) +
         " channel and parameter records; all within the host's buffers";
}

std::string InstanceCyclesFlatMemory(std::mt19937&)
{
  // The library stays loaded throughout, as in a host.
  auto keeper = NewInstance();
  // Each temporary closes at once; ten of them let first-time allocations settle before the
  // baseline is read.
  for (int i = 0; i < 10; ++i)
    Prepared();
  const size_t before = MemoryInUse();
  for (int i = 0; i < 100; ++i)
  {
    auto host = Prepared();
    ReportViolations(*host);
  }
  // Converted before subtracting, since a size_t difference would wrap to a huge number where
  // memory shrank.
  const double growth = static_cast<double>(MemoryInUse()) - static_cast<double>(before);
  // Over 100 cycles 2 MiB is about 20 KiB an instance, which leaves room for the allocator's own
  // noise.
  Expect(growth < 2.0 * 1024 * 1024, MemoryName() + " grew by " + Mib(growth));
  return MemoryName() + " changed by " + Mib(growth);
}

} // namespace validator
