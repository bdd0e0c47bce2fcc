#pragma once

// Text between the host's UTF-8 and what Windows takes; Windows files only.

#include <windows.h>

#include <string>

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
