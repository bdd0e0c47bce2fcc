#include <algorithm>
#include <string>

#include "Commands.h"
#include "EditWindow.h"
#include "HostError.h"
#include "HostedPlugin.h"

namespace
{

// How often the host gives the editor idle time, as hosts commonly do.
constexpr auto kIdleInterval = std::chrono::milliseconds(30);
// The window's size while an editor that tells its size only once it is
// open opens in it.
constexpr int kProvisionalWidth = 640;
constexpr int kProvisionalHeight = 480;

bool EditorSize(HostedPlugin& plugin, int& width, int& height)
{
  int32_t w = 0, h = 0;
  if (!plugin.EditorSize(w, h))
    return false;
  width = w;
  height = h;
  if (width <= 0 || height <= 0 || width > kMaxEditorSide || height > kMaxEditorSide)
    throw HostError("the plug-in reports an impossible editor size " + std::to_string(width) + " x " +
                    std::to_string(height));
  return true;
}

} // namespace

HostedEditor::HostedEditor(HostedPlugin& host) : plugin(host)
{
  if (!plugin.HasEditor())
    throw HostError("the plug-in has no editor");
  int width = 0, height = 0;
  const bool sized = EditorSize(plugin, width, height);
  window = EditWindow::Create(sized ? width : kProvisionalWidth, sized ? height : kProvisionalHeight,
                              plugin.EffectName());
  if (!plugin.OpenEditor(window->Parent(), window->OpenValue()))
    throw HostError("the plug-in could not open its editor");
  open = true;
  if (!sized)
  {
    if (!EditorSize(plugin, width, height))
      throw HostError("the plug-in reports no editor size, before or after opening its editor");
    window->Resize(width, height);
  }
}

void HostedEditor::Close()
{
  if (open)
    plugin.CloseEditor();
  open = false;
}

bool HostedEditor::Run(std::chrono::milliseconds duration)
{
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + duration;
  while (true)
  {
    const auto now = Clock::now();
    if (now >= end)
      return true;
    if (now >= nextIdle)
    {
      plugin.IdleEditor();
      nextIdle = now + kIdleInterval;
    }
    const auto wake = std::min(nextIdle, end);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1;
    if (!window->Wait(std::chrono::milliseconds(std::clamp<long long>(wait, 0, 1000))))
      return false;
  }
}
