// orbisyn validate: checks a plug-in the way the strictest hosts and
// validators treat one, by rising strictness; what runs at each strictness
// is the table in validator/CheckTable.cpp.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

#include "Commands.h"
#include "HostError.h"
#include "HostOutput.h"
#include "Validator.h"

void AddValidateCommand(CLI::App& app)
{
  auto o = std::make_shared<ValidatorOptions>();
  CLI::App* cmd = app.add_subcommand("validate", "Check the plug-in against what the binary interface allows");
  cmd->add_option("--strictness", o->strictness, "1 to 10: the checks of every level up to this one")
      ->check(CLI::Range(1, 10))
      ->capture_default_str();
  cmd->add_option("--seed", o->seed, "Seed of every random choice")->capture_default_str();
  cmd->add_flag("--skip-editor", o->skipEditor, "Skip the checks that open the editor (they need a display)");
  cmd->add_flag("--warnings-as-faults", o->warningsAsFaults, "Exit with code 1 on a warning too");
  cmd->add_option("--check-time-limit", o->checkSeconds, "Seconds after which a check that has not ended is hung")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  // How the validator starts a check's own process where it cannot fork:
  // this program again with the same options and these two, not for users.
  cmd->add_option("--run-check", o->runCheck)->group("")->check(CLI::NonNegativeNumber);
  cmd->add_option("--result-channel", o->resultChannel)->group("");
  cmd->callback(
      [o]
      {
        o->pluginPath = PluginPathFromOptions();
        if (RunValidator(*o, HostOut()) != 0)
          std::exit(1); // the findings are on the host's output already
      });
}
