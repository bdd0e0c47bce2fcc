#pragma once

// Text between the host's UTF-8 and what Windows takes; Windows files only.

#include <windows.h>

#include <string>

// UTF-8 to UTF-16; false for text that is not UTF-8 (wide is then empty).
inline bool WidenUtf8Strictly(const std::string& text, std::wstring& wide)
{
  wide.clear();
  if (text.empty())
    return true;
  if (text.size() > 0x7FFFFFFF)
    return false;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0)
    return false;
  wide.resize(static_cast<size_t>(length));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return true;
}

// UTF-16 to UTF-8; false for text with an unpaired surrogate, which has no
// UTF-8 form (utf8 is then empty).
inline bool NarrowToUtf8(const wchar_t* text, size_t count, std::string& utf8)
{
  utf8.clear();
  if (count == 0)
    return true;
  if (count > 0x7FFFFFFF)
    return false;
  const int size = static_cast<int>(count);
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, size, nullptr, 0, nullptr, nullptr);
  if (length <= 0)
    return false;
  utf8.resize(static_cast<size_t>(length));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, size, utf8.data(), length, nullptr, nullptr);
  return true;
}

// A file path as the wide file calls take it. A path whose full form reaches
// the classic limit (MAX_PATH, less room for a file name in a folder) is given
// as the \\?\ form of its full path, which has no such limit; the full path is
// the one Windows itself would resolve, so the same file is meant either way.
// Empty for a path that is not UTF-8, which names no file.
inline std::wstring WidePath(const std::string& path)
{
  std::wstring wide;
  if (!WidenUtf8Strictly(path, wide) || wide.empty())
    return {};
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0)
    return wide;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0)
    return wide;
  std::wstring full(needed, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed)
    return wide;
  full.resize(n);
  if (full.size() < MAX_PATH - 12 || full.rfind(L"\\\\.\\", 0) == 0)
    return wide;
  if (full.rfind(L"\\\\?\\", 0) == 0)
    return full;
  if (full.rfind(L"\\\\", 0) == 0) // \\server\share\...
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Text that is not UTF-8 comes out with replacement characters.
inline std::wstring WidenUtf8(const std::string& text)
{
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument as the C runtime's command-line parser reads it back.
inline void AppendQuotedArgument(std::wstring& line, const std::wstring& arg)
{
  if (!line.empty())
    line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
  {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i)
  {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\')
    {
      ++i;
      ++backslashes;
    }
    if (i == arg.size())
    {
      line.append(backslashes * 2, L'\\'); // before the closing quote
      break;
    }
    if (arg[i] == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    line += arg[i];
  }
  line += L'"';
}

// The running program's own file; empty when it cannot be told.
inline std::wstring ThisProgramPath()
{
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size())
    return {};
  path.resize(n);
  return path;
}
