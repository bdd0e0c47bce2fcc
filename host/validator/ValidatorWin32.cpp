// orbisyn validate on Windows. The checks watch the plug-in through Linux's
// own means (child processes by fork, a seccomp filter, the allocator and
// lock functions interposed, an X display), so here the command is known but
// says where it runs.

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "HostError.h"

void AddValidateCommand(CLI::App& app)
{
  CLI::App* cmd = app.add_subcommand("validate", "Check a plug-in against the VST 2.4 interface (on Linux)");
  cmd->allow_extras();
  cmd->callback([] { throw HostError("validate: the checks run in the Linux build of orbisyn only"); });
}
