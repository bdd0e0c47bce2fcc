/*
 * Keeps one zoom choice in a process-wide atomic and mirrors it in a one-line text file. The first
 * UserZoom fills the atomic through ReadFile and ParseEditorSettings; SetUserZoom sets it first
 * and then writes the text from FormatEditorSettings to disk. One mutex covers the first read, the
 * saves and ForgetUserZoom, so they cannot interleave, while later reads cost a single atomic
 * load.
 */
#include "EditorSettings.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "EditorScale.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace framework
{

namespace
{

constexpr size_t kMaxSettingsBytes = 256;
// Must differ from kZoomFollow and from every scale index, since UserZoom takes any other value as
// already read.
constexpr int kNotRead = -2;
std::atomic<int> zoom{kNotRead};
std::mutex fileMutex;

// The texts a scale is stored as: the same as the artwork's folders.
const char* const kScaleTexts[] = {"1", "1.25", "1.5", "1.75", "2", "2.5", "3"};
// Parsing and formatting use an index into kEditorScales here, so both lists must change together;
// this catches a different length, not a different order.
static_assert(sizeof kScaleTexts / sizeof kScaleTexts[0] == kEditorScaleCount);

#ifdef _WIN32
std::wstring Widen(const std::string& s)
{
  if (s.empty())
    return {};
  // The first call only measures. With an explicit length no terminator is counted, and the
  // wstring brings its own.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* s)
{
  // A length of -1 makes the count include the terminator, so 1 means an empty text and 0 a
  // failure.
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1)
    return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  // Drops the terminator: "abc" measures 4 and ends with size 3.
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::FILE* Open(const std::string& path, const wchar_t* mode)
{
  return _wfopen(Widen(path).c_str(), mode);
}
bool MakeFolder(const std::string& path)
{
  // A folder that already exists counts as success, so each save can call this without looking
  // first.
  return CreateDirectoryW(Widen(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}
bool Replace(const std::string& from, const std::string& to)
{
  return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
void Remove(const std::string& path)
{
  _wremove(Widen(path).c_str());
}
#else
std::FILE* Open(const std::string& path, const char* mode)
{
  return std::fopen(path.c_str(), mode);
}
bool MakeFolder(const std::string& path)
{
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}
bool Replace(const std::string& from, const std::string& to)
{
  return std::rename(from.c_str(), to.c_str()) == 0;
}
void Remove(const std::string& path)
{
  std::remove(path.c_str());
}
#endif

std::string Folder()
{
#ifdef _WIN32
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (appData == nullptr || *appData == L'\0')
    return {};
  return Narrow(appData) + "\\Orbisyn";
#else
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/Orbisyn";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/')
    return {};
  return std::string(home) + "/.config/Orbisyn";
#endif
}

int ReadFile()
{
  const std::string path = EditorSettingsPath();
  if (path.empty())
    return kZoomFollow;
#ifdef _WIN32
  std::FILE* f = Open(path, L"rb");
#else
  std::FILE* f = Open(path, "rb");
#endif
  if (f == nullptr)
    return kZoomFollow;
  // The spare byte shows when a file is too long: 256 bytes are still parsed, while a longer file
  // fills all 257 and is refused instead of being cut.
  char buffer[kMaxSettingsBytes + 1];
  const size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  if (n > kMaxSettingsBytes)
    return kZoomFollow;
  return ParseEditorSettings(std::string(buffer, n));
}

} // namespace

std::string EditorSettingsPath()
{
  const std::string folder = Folder();
  if (folder.empty())
    return {};
#ifdef _WIN32
  return folder + "\\settings";
#else
  return folder + "/settings";
#endif
}

int ParseEditorSettings(const std::string& text)
{
  // Only line endings are stripped, so "zoom=1.5\r\n" gives index 2, but "zoom=1.50" matches no
  // text and follows the system.
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  if (line == "zoom=follow")
    return kZoomFollow;
  for (int i = 0; i < kEditorScaleCount; ++i)
    if (line == std::string("zoom=") + kScaleTexts[i])
      return i;
  return kZoomFollow;
}

std::string FormatEditorSettings(int z)
{
  if (z < 0 || z >= kEditorScaleCount)
    return "zoom=follow\n";
  return std::string("zoom=") + kScaleTexts[z] + "\n";
}

int UserZoom()
{
  int z = zoom.load(std::memory_order_acquire);
  if (z != kNotRead)
    return z;
  std::lock_guard<std::mutex> lock(fileMutex);
  // Looks again under the lock: another thread may have read the file or set a zoom meanwhile, and
  // a second read could overwrite a choice that never reached the disk.
  z = zoom.load(std::memory_order_acquire);
  if (z == kNotRead)
  {
    z = ReadFile();
    zoom.store(z, std::memory_order_release);
  }
  return z;
}

bool SetUserZoom(int z)
{
  if (z < kZoomFollow || z >= kEditorScaleCount)
    z = kZoomFollow;
  std::lock_guard<std::mutex> lock(fileMutex);
  // Stored before any file work, so the choice holds for this process even when a step below
  // fails.
  zoom.store(z, std::memory_order_release);
  const std::string folder = Folder();
  if (folder.empty())
    return false;
#ifndef _WIN32
  // ~/.config itself may be missing on a fresh account.
  if (std::getenv("XDG_CONFIG_HOME") == nullptr || std::getenv("XDG_CONFIG_HOME")[0] != '/')
    MakeFolder(folder.substr(0, folder.size() - std::string("/Orbisyn").size()));
#endif
  if (!MakeFolder(folder))
    return false;
  const std::string path = EditorSettingsPath();
  // The text goes to a neighbouring file that replaces the real one only when complete, so a
  // failed write leaves the old settings in place.
  const std::string temporary = path + ".new";
  const std::string text = FormatEditorSettings(z);
#ifdef _WIN32
  std::FILE* f = Open(temporary, L"wb");
#else
  std::FILE* f = Open(temporary, "wb");
#endif
  if (f == nullptr)
    return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may reach the disk only here, so closing can fail after a good fwrite. It runs
  // before the test so that the file is closed either way.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || !Replace(temporary, path))
  {
    Remove(temporary);
    return false;
  }
  return true;
}

void ForgetUserZoom()
{
  std::lock_guard<std::mutex> lock(fileMutex);
  zoom.store(kNotRead, std::memory_order_release);
}

} // namespace framework
