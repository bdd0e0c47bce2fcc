#include "PluginLibrary.h"

#include <windows.h>

#include "HostError.h"

namespace
{

// Paths reach the host as UTF-8; Windows takes them as UTF-16.
std::wstring Widen(const std::string& text)
{
  if (text.empty())
    return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0)
    throw HostError("cannot be loaded (the path is not UTF-8)");
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::string ErrorText(DWORD code)
{
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

// GetProcAddress gives every export the same untyped signature.
vst::PluginMainProc EntryNamed(HMODULE module, const char* name)
{
  return reinterpret_cast<vst::PluginMainProc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace

PluginLibrary::PluginLibrary(const std::string& path)
{
  // A bare name is searched for along the DLL search path; a path is meant here.
  const std::string openPath = path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
  const std::wstring widePath = Widen(openPath);
  // A file that is not a DLL is reported here, not in a dialog box.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE module = LoadLibraryW(widePath.c_str());
  const DWORD error = GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr)
    throw HostError("cannot be loaded (" + ErrorText(error) + ")");
  handle = module;
}

PluginLibrary::~PluginLibrary()
{
  if (handle != nullptr)
    FreeLibrary(static_cast<HMODULE>(handle));
}

vst::PluginMainProc PluginLibrary::Entry() const
{
  auto entry = EntryNamed(static_cast<HMODULE>(handle), "VSTPluginMain");
  if (entry == nullptr)
    entry = EntryNamed(static_cast<HMODULE>(handle), "main");
  return entry;
}
