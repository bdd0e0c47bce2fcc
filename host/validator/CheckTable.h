#pragma once

#include <string>
#include <vector>

#include "CheckBodies.h"
#include "CheckResult.h"

namespace validator
{

// The plug-in formats the validator checks; each has checks of its own.
enum class Format
{
  vst2,
  clap,
  lv2
};

struct Check
{
  Format format;
  int strictness; // the lowest strictness it is made at
  std::string name;
  bool needsEditor; // opens the editor: left out with --skip-editor
  Contract contract;
  CheckBody body;
};

// The format of the plug-in file at path, by its name.
Format FormatOf(const std::string& path);

// The checks made of a plug-in of this format at this strictness, in the
// order they are made; their place in it numbers them for their processes.
std::vector<const Check*> ChecksFor(Format format, int strictness, bool editor);

} // namespace validator
