// orbisyn: a command-line VST 2.4 host. It loads a plug-in library and drives
// it only through the binary interface, to inspect it, render MIDI through it,
// time it and move its presets in and out of standard preset files.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "HostError.h"
#include "HostOutput.h"
#include "HostPlatform.h"

namespace
{

std::string CommandNames(const CLI::App& app)
{
  std::string names;
  for (const CLI::App* cmd : app.get_subcommands([](const CLI::App*) { return true; }))
    names += (names.empty() ? "" : ", ") + cmd->get_name();
  return names;
}

// The first word of the command line that is neither an option nor the value
// of --plugin: what the user meant as the command.
std::string FirstWord(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--plugin") == 0)
      ++i;
    else if (argv[i][0] != '-')
      return argv[i];
  }
  return {};
}

// A misuse of the command line as one line, like every other error: the
// command it happened in, if any, and the parser's reason.
std::string UsageError(CLI::App& app, const CLI::ParseError& e, int argc, char** argv)
{
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  if (parsed.empty())
  {
    const std::string word = FirstWord(argc, argv);
    if (!word.empty())
      return word + ": not a command; the commands are " + CommandNames(app);
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && std::strstr(e.what(), "subcommand") != nullptr)
      return "no command: give one of " + CommandNames(app) + " (see orbisyn --help)";
    return std::string(e.what()) + " (see orbisyn --help)";
  }
  const std::string name = parsed.back()->get_name();
  return name + ": " + e.what() + " (see orbisyn " + name + " --help)";
}

} // namespace

int main(int argc, char** argv)
{
  UseBinaryStandardStreams();
  SeparateHostOutput();
  // Every argument as UTF-8, whatever the platform hands over.
  std::vector<std::string> args;
  try
  {
    args = CommandLineArguments(argc, argv);
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "orbisyn: %s\n", e.what());
    return 1;
  }
  std::vector<char*> words;
  for (std::string& arg : args)
    words.push_back(arg.data());
  words.push_back(nullptr);
  argc = static_cast<int>(args.size());
  argv = words.data();
  CLI::App app{"orbisyn: a command-line host for VST 2.4, CLAP and LV2 plug-ins", "orbisyn"};
  app.fallthrough(); // --plugin may follow the subcommand too
  app.require_subcommand(1);
  app.add_option("--plugin", Globals().pluginPath,
                 "The plug-in to load: a VST 2.4 library, a CLAP module, an LV2 URI or bundle (default: " +
                     std::string(kDefaultPluginFile) + " beside orbisyn)");

  AddInfoCommand(app);
  AddRenderCommand(app);
  AddBenchCommand(app);
  AddSaveCommand(app);
  AddLoadCommand(app);
  AddEditCommand(app);
  AddSnapshotCommand(app);
  AddValidateCommand(app);

  try
  {
    app.parse(argc, argv);
  }
  catch (const AlreadyReported&)
  {
    return 1;
  }
  catch (const CLI::ParseError& e)
  {
    if (e.get_exit_code() == 0) // --help, on the host's own output
    {
      std::ostringstream help;
      const int code = app.exit(e, help, help);
      std::fputs(help.str().c_str(), HostOut());
      std::string reason;
      return FinishHostOutput(reason) ? code : 1;
    }
    std::fprintf(stderr, "orbisyn: %s\n", UsageError(app, e, argc, argv).c_str());
    return 1;
  }
  catch (const std::exception& e) // HostError and every other failure: one line, code 1
  {
    std::fprintf(stderr, "orbisyn: %s\n", e.what());
    return 1;
  }
  std::string reason;
  if (!FinishHostOutput(reason))
  {
    std::fprintf(stderr, "orbisyn: standard output: %s\n", reason.c_str());
    return 1;
  }
  return 0;
}
