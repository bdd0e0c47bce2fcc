#include "Validator.h"

#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "CheckTable.h"
#include "Fixtures.h"
#include "HostError.h"
#include "Isolation.h"
#include "Lv2PluginHost.h"
#include "ValidatorPlatform.h"

using namespace validator;

namespace
{

// The checks of one run, numbered in the order they are made, each with its
// own random sequence: one check's draws never move another's, and a seed
// repeats a run exactly.
class Checks
{
public:
  Checks(const ValidatorOptions& options, std::FILE* out, Tally& tally) : options(options), out(out), tally(tally) {}

  void Run(const std::string& name, const std::function<std::string(std::mt19937&)>& body,
           Contract contract = Contract::within)
  {
    const uint32_t s = options.seed;
    RunIsolated(
        options, count++, name, contract,
        [&]
        {
          std::seed_seq sequence{s, static_cast<uint32_t>(std::hash<std::string>{}(name))};
          std::mt19937 rng(sequence);
          return body(rng);
        },
        out, tally);
  }

private:
  const ValidatorOptions& options;
  std::FILE* out;
  Tally& tally;
  int count = 0;
};

} // namespace

int RunValidator(const ValidatorOptions& options, std::FILE* out)
{
  // The plug-in is loaded only in the checks' own processes, so that the
  // first of them opens it cold.
  pluginPath = options.pluginPath;
  const bool child = options.runCheck >= 0;
  if (child)
    validator_platform::SetResultChannel(options.resultChannel);
  else if (Lv2Target lv2; !ParseLv2Target(pluginPath, lv2) && !validator_platform::IsRegularFile(pluginPath))
    throw HostError(pluginPath + ": no such plug-in file");
  if (!child)
    std::fprintf(out, "Validating %s at strictness %d, seed %u%s\n", pluginPath.c_str(), options.strictness,
                 options.seed, options.skipEditor ? ", without the editor" : "");
  if (!child && !options.skipEditor)
  {
    const std::string provided = validator_platform::ProvideWindowManagerAtoms();
    if (!provided.empty())
      std::fprintf(out, "%s\n", provided.c_str());
  }
  Tally tally;
  Checks checks(options, out, tally);
  for (const Check* check : ChecksFor(FormatOf(pluginPath), options.strictness, !options.skipEditor))
    checks.Run(check->name, check->body, check->contract);
  if (child)
    throw HostError("validate: there is no check number " + std::to_string(options.runCheck));
  if (options.skipEditor)
    std::fprintf(out, "editor checks skipped\n");
  int notes = 0, unnoted = 0;
  for (const Tally::Finding& f : tally.findings)
    if (f.laterChecks > 0 && ++notes <= 10)
      std::fprintf(out, "met again in %d later %s: %s\n", f.laterChecks, f.laterChecks == 1 ? "check" : "checks",
                   f.text.c_str());
    else if (f.laterChecks > 0)
      ++unnoted;
  if (unnoted > 0)
    std::fprintf(out, "met again in later checks: %d more findings\n", unnoted);
  std::fprintf(out, "%d passed, %d warned, %d failed, %d not applicable\n", tally.passed, tally.warned, tally.failed,
               tally.notApplicable);
  std::fflush(out);
  return tally.failed > 0 || (options.warningsAsFaults && tally.warned > 0) ? 1 : 0;
}
