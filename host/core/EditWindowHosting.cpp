#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ClapPluginHost.h"
#include "Commands.h"
#include "EditWindow.h"
#include "HostError.h"
#include "HostedPlugin.h"
#include "PluginHost.h"
#include "ext/gui.h"
#include "plugin.h"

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

// The vendor-specific dispatcher request and the scale request hosts send
// through it ('PreS', the scale in opt).
constexpr int32_t kVendorSpecific = 50;
constexpr int32_t kScaleRequest =
    static_cast<int32_t>((uint32_t{'P'} << 24) | (uint32_t{'r'} << 16) | (uint32_t{'e'} << 8) | uint32_t{'S'});

const clap_plugin_gui_t* ClapGui(ClapPluginHost& clap)
{
  const clap_plugin_t* p = clap.Plugin();
  return static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
}

// Asks the editor to draw at scale before its size is asked; true when the
// plug-in took it.
bool RequestScale(HostedPlugin& plugin, double scale)
{
  if (auto* vst = dynamic_cast<PluginHost*>(&plugin))
    return vst->Dispatch(kVendorSpecific, kScaleRequest, 0, nullptr, static_cast<float>(scale)) != 0;
  if (auto* clap = dynamic_cast<ClapPluginHost*>(&plugin))
  {
    // The editor exists from the first size request on, and set_scale comes
    // after create; the size asked afterwards is the one at the new scale.
    int32_t w = 0, h = 0;
    clap->EditorSize(w, h);
    const clap_plugin_gui_t* gui = ClapGui(*clap);
    return gui != nullptr && gui->set_scale != nullptr && gui->set_scale(clap->Plugin(), scale);
  }
  return false;
}

// The number of request_resize calls a CLAP plug-in made so far, from the
// host's record of its callbacks ("gui.request_resize xN").
uint64_t ClapResizeRequests(ClapPluginHost& clap)
{
  static const char kName[] = "gui.request_resize x";
  for (const std::string& call : clap.Callbacks())
    if (call.compare(0, sizeof(kName) - 1, kName) == 0)
      return std::strtoull(call.c_str() + sizeof(kName) - 1, nullptr, 10);
  return 0;
}

} // namespace

HostedEditor::HostedEditor(HostedPlugin& host, double scale) : plugin(host)
{
  if (!plugin.HasEditor())
    throw HostError("the plug-in has no editor");
  if (std::isfinite(scale) && scale > 0.0)
    scaleTaken = RequestScale(plugin, scale);
  const bool sized = EditorSize(plugin, width, height);
  window =
      EditWindow::Create(sized ? width : kProvisionalWidth, sized ? height : kProvisionalHeight, plugin.EffectName());
  if (!plugin.OpenEditor(window->Parent(), window->OpenValue()))
    throw HostError("the plug-in could not open its editor");
  open = true;
  if (!sized)
  {
    if (!EditorSize(plugin, width, height))
      throw HostError("the plug-in reports no editor size, before or after opening its editor");
    window->Resize(width, height);
  }
  // Requests made before the window existed are answered by its size.
  if (auto* vst = dynamic_cast<PluginHost*>(&plugin))
    callsSeen = vst->CallCount();
  if (auto* clap = dynamic_cast<ClapPluginHost*>(&plugin))
  {
    resizeRequestsSeen = ClapResizeRequests(*clap);
    clap->FollowEditorSize(true);
  }
}

void HostedEditor::FollowSizeRequests()
{
  int w = width, h = height;
  if (auto* vst = dynamic_cast<PluginHost*>(&plugin))
  {
    // size-window: index is the width, value the height.
    if (vst->CallCount() == callsSeen)
      return;
    const std::vector<HostCall> calls = vst->Calls();
    for (size_t i = callsSeen; i < calls.size(); ++i)
      if (calls[i].opcode == vst::kHostSizeWindow)
      {
        w = calls[i].index;
        h = calls[i].value > 0 && calls[i].value <= kMaxEditorSide ? static_cast<int>(calls[i].value) : 0;
      }
    callsSeen = calls.size();
  }
  else if (auto* clap = dynamic_cast<ClapPluginHost*>(&plugin))
  {
    // The size a CLAP plug-in asks for is the one it reports from then on.
    const uint64_t requests = ClapResizeRequests(*clap);
    if (requests == resizeRequestsSeen)
      return;
    resizeRequestsSeen = requests;
    int32_t cw = 0, ch = 0;
    if (!clap->EditorSize(cw, ch))
      return;
    w = cw;
    h = ch;
  }
  if (w == width && h == height)
    return;
  // A size no editor has is not taken; the window keeps the one it has.
  if (w <= 0 || h <= 0 || w > kMaxEditorSide || h > kMaxEditorSide)
    return;
  window->Resize(w, h);
  width = w;
  height = h;
  if (auto* clap = dynamic_cast<ClapPluginHost*>(&plugin))
    if (const clap_plugin_gui_t* gui = ClapGui(*clap); gui != nullptr && gui->set_size != nullptr)
      gui->set_size(clap->Plugin(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

void HostedEditor::Close()
{
  if (auto* clap = dynamic_cast<ClapPluginHost*>(&plugin))
    clap->FollowEditorSize(false);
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
      FollowSizeRequests();
      nextIdle = now + kIdleInterval;
    }
    const auto wake = std::min(nextIdle, end);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1;
    if (!window->Wait(std::chrono::milliseconds(std::clamp<long long>(wait, 0, 1000))))
      return false;
  }
}
