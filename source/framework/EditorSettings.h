#pragma once

#include <string>

namespace framework
{

// The user's own editor settings, kept per user in a small file of the
// plug-in's own, apart from programs and chunks: on Linux
// $XDG_CONFIG_HOME/Orbisyn/settings (an absolute XDG_CONFIG_HOME only, else
// ~/.config/Orbisyn/settings), on Windows %APPDATA%\Orbisyn\settings.
//
// The file is one line, "zoom=follow" or "zoom=S" with S one of the editor's
// scales. A file that is missing, unreadable, larger than a few hundred bytes
// or holds anything else gives the defaults; nothing in it is trusted beyond
// being compared with those few texts.

// The user's zoom: -1 to follow the host or the system, else an index into
// kEditorScales.
constexpr int kZoomFollow = -1;

// [any thread] The zoom the file holds, read once per process and kept;
// SetUserZoom changes it for every instance.
int UserZoom();
// [ui-thread] Keeps the zoom for this process and writes the file (its folder
// made when missing). False when the file could not be written; the zoom
// then holds for this process only.
bool SetUserZoom(int zoom);

// The file's path; empty when neither variable names a folder.
std::string EditorSettingsPath();
// The zoom a file's text gives (kZoomFollow for anything not understood),
// and the text that stores a zoom.
int ParseEditorSettings(const std::string& text);
std::string FormatEditorSettings(int zoom);
// [tests] Forgets the zoom read, so that the next UserZoom reads the file again.
void ForgetUserZoom();

} // namespace framework
