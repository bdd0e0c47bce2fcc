#pragma once

#include <string>

#include "VstAbi.h"

// A plug-in library loaded into the process, found by path. The platform's
// way of loading lives in one file per platform (platform/linux/ and
// platform/win32/PluginLibrary.cpp); everything above it speaks only the
// binary interface.
class PluginLibrary
{
public:
  // Throws HostError with the reason alone ("cannot be loaded (...)"); the
  // caller names the path.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  enum class File
  {
    kMissing,
    kRegular,
    kOther // a folder or a device
  };
  // What lies at path, asked in the platform's own terms (the wide calls on Windows).
  static File Examine(const std::string& path);

  // VSTPluginMain, else the old name main; null when the library has neither.
  vst::PluginMainProc Entry() const;
  // Any exported symbol by name (a CLAP module's clap_entry); null when absent.
  void* Symbol(const char* name) const;

private:
  void* handle = nullptr;
};
