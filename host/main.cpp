// orbisyn: a command-line VST 2.4 host. It loads a plug-in library and drives
// it only through the binary interface, to inspect it, render MIDI through it,
// time it and move its presets in and out of standard preset files.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "Commands.h"

int main(int argc, char** argv)
{
  CLI::App app{"orbisyn: a command-line host for VST 2.4 plug-ins", "orbisyn"};
  app.fallthrough(); // --plugin may follow the subcommand too
  app.require_subcommand(1);
  app.add_option("--plugin", Globals().pluginPath, "The plug-in library to load (default: Orbisyn.so beside orbisyn)");

  AddInfoCommand(app);
  AddRenderCommand(app);
  AddBenchCommand(app);
  AddSaveCommand(app);
  AddLoadCommand(app);
  AddEditCommand(app);
  AddSnapshotCommand(app);

  try
  {
    app.parse(argc, argv);
  }
  catch (const CLI::ParseError& e)
  {
    return app.exit(e);
  }
  catch (const std::exception& e) // HostError and every other failure: one line, code 1
  {
    std::fprintf(stderr, "orbisyn: %s\n", e.what());
    return 1;
  }
  return 0;
}
