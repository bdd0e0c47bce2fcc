#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ValidatorOptions
{
  std::string pluginPath;
  int strictness = 5; // 1..10: the checks of every level up to this one, and the ones always made
  uint32_t seed = 1;
  bool skipEditor = false;
  bool warningsAsFaults = false; // exit code 1 on a warning too
  int checkSeconds = 120;        // a check's process still running after this is hung
  // In a check's own process (where it is this program started again): the
  // one check to run, and where its result lines go. -1 in the parent.
  int runCheck = -1;
  uint64_t resultChannel = 0;
};

// Runs every check for the options through the host core in checking mode,
// printing one line per check ("PASS name: detail", "WARN name: reason",
// "FAIL name: reason", "N/A  name: reason") and closing with "N passed,
// N warned, N failed, N not applicable". Each check runs in a child process
// of its own, so that a crash or a hang is a failure of that check alone.
// Returns the exit code: 1 on a fault, or with warningsAsFaults on a warning
// too, else 0. With runCheck set, runs that one check here and ends the
// process.
int RunValidator(const ValidatorOptions& options, std::FILE* out);
