/*
 * Tells whether a plug-in argument names an LV2 plug-in and splits it into bundle and URI.
 * ParseLv2Target turns down an existing regular file first, then tries the bundle-and-URI form, a
 * bare URI and last a folder, so the order of its tests decides what an ambiguous text means.
 * Nothing here needs lilv, so parsing also works in builds that cannot host LV2.
 */
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "Lv2PluginHost.h"

bool Lv2HostingAvailable()
{
#ifdef ORBISYN_LV2_HOST
  return true;
#else
  return false;
#endif
}

namespace
{
bool EndsWithLv2(const std::string& s)
{
  if (s.size() < 4)
    return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".lv2";
}

// "scheme:" of two or more characters, so that "C:\..." stays a path.
bool HasUriScheme(const std::string& s)
{
  const size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(s[0])))
    return false;
  for (size_t i = 1; i < colon; ++i)
  {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return s.compare(0, colon, "file") != 0;
}

} // namespace

bool ParseLv2Target(const std::string& text, Lv2Target& target)
{
  target = {};
  std::error_code ec;
  // A file is a VST 2.4 or CLAP module, whatever its name.
  if (text.empty() || std::filesystem::is_regular_file(text, ec))
    return false;
  // "BUNDLE.lv2#URI": the first ".lv2#" ends the bundle (a URI may hold '#').
  for (size_t at = text.find(".lv2#"); at != std::string::npos; at = text.find(".lv2#", at + 1))
  {
    target.bundle = text.substr(0, at + 4);
    target.uri = text.substr(at + 5);
    // "/x/A.lv2#urn:p#1" gives "/x/A.lv2" and "urn:p#1"; "urn:a.lv2#b" fails here and is taken
    // whole as a URI below.
    if (!target.uri.empty() && !HasUriScheme(target.bundle))
      return true;
  }
  target = {};
  if (HasUriScheme(text))
  {
    target.uri = text;
    return true;
  }
  std::string trimmed = text;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  if (EndsWithLv2(trimmed) || (std::filesystem::is_directory(text, ec) &&
                               std::filesystem::is_regular_file(std::filesystem::path(text) / "manifest.ttl", ec)))
  {
    target.bundle = trimmed;
    return true;
  }
  return false;
}
