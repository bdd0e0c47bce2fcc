/*
 * Loads a plug-in DLL, finds its exports and unloads it again; paths come in as UTF-8 and are
 * widened for the wide Windows calls. The constructor either leaves a loaded module in handle or
 * throws HostError. Addresses returned by the lookups point into that module, so they must not be
 * used once the object is destroyed. Examine uses no member state and can sort a path before a
 * load is tried.
 */
#include "PluginLibrary.h"

#include <windows.h>

#include "../Win32Text.h"
#include "HostError.h"

namespace
{

std::string ErrorText(DWORD code)
{
  // The system's text in UTF-8, as everything the host prints.
  wchar_t* text = nullptr;
  // The call allocates the buffer itself and stores its address in text, hence the cast and the
  // LocalFree below.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length == 0 || text == nullptr || !NarrowToUtf8(text, length, message))
    message.clear();
  LocalFree(text);
  // System messages end in a full stop and a line break, which would split a one-line error: code
  // 5 gives "error 5: Access is denied".
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

// GetProcAddress gives every export the same untyped signature.
vst::PluginMainProc EntryNamed(HMODULE module, const char* name)
{
  return reinterpret_cast<vst::PluginMainProc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace

// synth.dll becomes .\synth.dll, while C:synth.dll stays as it is because of its colon.
PluginLibrary::PluginLibrary(const std::string& path)
{
  // A bare name is searched for along the DLL search path; a path is meant here.
  const std::string openPath = path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
  const std::wstring widePath = WidePath(openPath);
  if (widePath.empty())
    throw HostError("cannot be loaded (the path is not UTF-8)");
  // A file that is not a DLL is reported here, not in a dialog box.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE module = LoadLibraryW(widePath.c_str());
  // Read before the mode is restored, as a later system call may overwrite it.
  const DWORD error = GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr)
    throw HostError("cannot be loaded (" + ErrorText(error) + ")");
  handle = module;
}

// kMissing also covers a path that cannot be converted and one whose attributes cannot be read.
PluginLibrary::File PluginLibrary::Examine(const std::string& path)
{
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  const std::wstring wide = WidePath(path);
  if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
    return File::kMissing;
  return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ? File::kOther
                                                                                           : File::kRegular;
}

PluginLibrary::~PluginLibrary()
{
  if (handle != nullptr)
    FreeLibrary(static_cast<HMODULE>(handle));
}

// Null when the library exports neither name; main is the entry of older plug-ins.
vst::PluginMainProc PluginLibrary::Entry() const
{
  auto entry = EntryNamed(static_cast<HMODULE>(handle), "VSTPluginMain");
  if (entry == nullptr)
    entry = EntryNamed(static_cast<HMODULE>(handle), "main");
  return entry;
}

void* PluginLibrary::Symbol(const char* name) const
{
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
