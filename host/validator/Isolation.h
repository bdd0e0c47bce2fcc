#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CheckResult.h"
#include "Validator.h"

// One process per check: a crash or a hang is a failure of that check alone,
// and the parent judges and prints what each check's process told.
namespace validator
{

struct Tally
{
  int passed = 0, warned = 0, failed = 0, notApplicable = 0;
  // What the host saw the plug-in do wrong, reported in the first check that
  // met it; later checks that meet it again only count it here.
  struct Finding
  {
    std::string key;  // its kind and its text without numbers
    std::string text; // as first met
    int laterChecks = 0;
  };
  std::vector<Finding> findings;
};

// Runs body in a process of its own and prints its result; a crash or a
// hang is a failure of that check alone. In a check's own process (where
// options.runCheck is set) runs body here if index is that check's.
void RunIsolated(const ValidatorOptions& options, int index, const std::string& name, Contract contract,
                 const std::function<std::string()>& body, std::FILE* out, Tally& tally);

} // namespace validator
