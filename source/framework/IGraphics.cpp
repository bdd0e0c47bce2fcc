#include "IGraphics.h"

#include <cmath>
#include <string>

#include "EditorProbe.h"
#include "EditorSettings.h"

namespace framework
{

IGraphics::IGraphics(IEditorDelegate* p, int width, int height, int fps)
    : plug(p), timerIntervalMs(1000 / (fps < 1 ? 1 : fps)), baseWidth(width), baseHeight(height), buffer(width, height)
{
}

void IGraphics::SetScale(double scale)
{
  if (std::isfinite(scale) && scale > 0.0)
    hostScale.store(scale, std::memory_order_release);
  RequestScale(ChosenScale());
}

double IGraphics::ChosenScale() const
{
  const int zoom = UserZoom();
  if (zoom >= 0 && zoom < kEditorScaleCount)
    return kEditorScales[zoom];
  const double host = hostScale.load(std::memory_order_acquire);
  return host > 0.0 ? host : systemScale.load(std::memory_order_acquire);
}

void IGraphics::SetSystemScale(double scale)
{
  if (std::isfinite(scale) && scale > 0.0)
    systemScale.store(scale, std::memory_order_release);
}

const char* IGraphics::ZoomMenuText(int item)
{
  static const char* const kTexts[kZoomMenuItems] = {
      "Follow the host/system", "100 %", "125 %", "150 %", "175 %", "200 %", "250 %", "300 %"};
  return item >= 0 && item < kZoomMenuItems ? kTexts[item] : "";
}

int IGraphics::ZoomMenuChecked()
{
  const int zoom = UserZoom();
  return zoom >= 0 && zoom < kEditorScaleCount ? zoom + 1 : 0;
}

void IGraphics::ChooseZoom(int item)
{
  if (item < 0 || item >= kZoomMenuItems)
    return;
  SetUserZoom(item == 0 ? kZoomFollow : item - 1);
  RequestScale(ChosenScale());
}

void IGraphics::RequestScale(double scale)
{
  requestedScaleIndex.store(NearestScaleIndex(scale), std::memory_order_release);
  ScopedLock lock(probeLock);
  if (!WindowActive())
    ApplyRequestedScale();
}

void IGraphics::ApplyRequestedScale()
{
  const int index = requestedScaleIndex.load(std::memory_order_acquire);
  if (index == scaleIndex)
    return;
  std::lock_guard<std::mutex> lock(drawMutex);
  // A gesture or an entry laid out at the old scale ends with it.
  textEntry = nullptr;
  if (captured != nullptr)
    captured->EndEdit();
  captured = nullptr;
  scaleIndex = index;
  const double s = kEditorScales[index];
  buffer = framework::FrameBuffer(ScaledPixels(baseWidth, s), ScaledPixels(baseHeight, s));
  for (const std::unique_ptr<IControl>& control : controls)
    control->SetScale(index);
  allDirty.store(true, std::memory_order_release);
}

IGraphics::~IGraphics() = default;

ImageStrip IGraphics::LoadImageStrip(int resourceId, const char* path, int frameCount)
{
  return framework::LoadImageStrip(resourceId, path, frameCount);
}

void IGraphics::SetBackgroundImage(const ImageStrip& image)
{
  controls.insert(controls.begin(), std::make_unique<IBitmapControl>(plug, 0, 0, -1, image, EBlendMode::kCopy));
  controls.front()->graphics = this;
  allDirty.store(true, std::memory_order_release);
}

int IGraphics::AddControl(IControl* control)
{
  if (control == nullptr)
    return -1;
  std::unique_ptr<IControl> owned(control); // owned from here, even if the list cannot grow
  owned->graphics = this;
  controls.push_back(std::move(owned));
  return NControls() - 1;
}

IControl* IGraphics::GetControl(int index) const
{
  if (index < 0 || index >= NControls())
    return nullptr;
  return controls[static_cast<size_t>(index)].get();
}

void IGraphics::SetParameterFromPlug(int paramIndex, double normalized)
{
  if (paramIndex < 0 || std::isnan(normalized))
    return;
  for (const std::unique_ptr<IControl>& control : controls)
    if (control->ParamIndex() == paramIndex)
      control->SetValueFromPlug(normalized);
}

void IGraphics::SetParametersFromPlug(const double* normalized, int count)
{
  for (const std::unique_ptr<IControl>& control : controls)
  {
    const int paramIndex = control->ParamIndex();
    if (paramIndex >= 0 && paramIndex < count)
      control->SetValueFromPlug(normalized[paramIndex]); // which passes over a NaN
  }
}

// ---- drawing ----

void IGraphics::Redraw(const IRect& area)
{
  // Black where no background covers (an image that failed to load).
  buffer.Fill(0, area);
  for (const std::unique_ptr<IControl>& control : controls)
  {
    // A fader's handle stays inside its rectangle, so the rectangle bounds
    // everything a control draws.
    if (control->Rect().Intersects(area))
      control->Draw(buffer, area);
  }
}

bool IGraphics::DrawDirty(int& x, int& y, int& w, int& h)
{
  std::lock_guard<std::mutex> lock(drawMutex);
  IRect changed;
  if (allDirty.exchange(false, std::memory_order_acq_rel))
  {
    for (const std::unique_ptr<IControl>& control : controls)
      control->TakeDirty();
    changed = buffer.Bounds();
    Redraw(changed);
  }
  else
  {
    for (const std::unique_ptr<IControl>& control : controls)
    {
      if (!control->TakeDirty())
        continue;
      const IRect area = control->Rect().Intersect(buffer.Bounds());
      if (area.Empty())
        continue;
      Redraw(area);
      changed = changed.Union(area);
    }
  }
  if (changed.Empty())
    return false;
  x = changed.left;
  y = changed.top;
  w = changed.W();
  h = changed.H();
  return true;
}

// Loads only: no lock and no write, so a timer tick that finds nothing costs
// a glance at each flag.
bool IGraphics::AnyDirty() const
{
  if (allDirty.load(std::memory_order_acquire))
    return true;
  for (const std::unique_ptr<IControl>& control : controls)
    if (control->IsDirty())
      return true;
  return false;
}

void IGraphics::SetAllDirty()
{
  allDirty.store(true, std::memory_order_release);
}

// ---- mouse ----

IControl* IGraphics::ControlAt(int x, int y) const
{
  for (int i = NControls() - 1; i >= 0; --i)
  {
    IControl* control = controls[static_cast<size_t>(i)].get();
    if (!control->IsDisabled() && control->Rect().Contains(x, y))
      return control;
  }
  return nullptr;
}

bool IGraphics::OnlyBackgroundAt(int x, int y) const
{
  for (int i = NControls() - 1; i > 0; --i)
    if (controls[static_cast<size_t>(i)]->Rect().Contains(x, y))
      return false;
  return true;
}

IControl* IGraphics::CapturePress(int x, int y, const MouseMods& mods)
{
  // A press while another button is still held ends the earlier gesture first;
  // any press closes the window's text entry.
  textEntry = nullptr;
  if (captured != nullptr)
    captured->OnMouseUp(x, y, mods);
  captured = ControlAt(x, y);
  return captured;
}

void IGraphics::OnMouseDown(int x, int y, const MouseMods& mods)
{
  IControl* control = CapturePress(x, y, mods);
  // The background takes no click of its own; a right click on it offers
  // the zoom. Controls keep their right click (the text entry), and a
  // disabled one, which passes the click to the background, is still a
  // control: the user aimed at it, not at the editor's zoom.
  if (mods.right && control != nullptr && control == GetControl(0) && control->ParamIndex() < 0 &&
      OnlyBackgroundAt(x, y))
  {
    captured = nullptr;
    ShowZoomMenu(x, y);
    return;
  }
  if (control != nullptr)
    control->OnMouseDown(x, y, mods);
}

void IGraphics::OnMouseUp(int x, int y, const MouseMods& mods)
{
  IControl* control = captured;
  captured = nullptr;
  if (control != nullptr)
    control->OnMouseUp(x, y, mods);
}

void IGraphics::OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods)
{
  if (captured != nullptr)
    captured->OnMouseDrag(x, y, dx, dy, mods);
}

void IGraphics::OnMouseDoubleClick(int x, int y, const MouseMods& mods)
{
  if (IControl* control = CapturePress(x, y, mods))
    control->OnMouseDoubleClick(x, y, mods);
}

void IGraphics::ReleaseMouse()
{
  // Without a window the mouse is the probe's, which works under probeLock.
  // windowActive changes only on this thread, so it is read here unlocked.
  ScopedLock lock(probeLock);
  textEntry = nullptr;
  IControl* control = captured;
  captured = nullptr;
  // No button came up, so the control only closes its gesture.
  if (control != nullptr)
    control->EndEdit();
}

void IGraphics::OnMouseWheel(int x, int y, const MouseMods& mods, int delta)
{
  if (IControl* control = ControlAt(x, y))
    control->OnMouseWheel(x, y, mods, delta);
}

// ---- text entry ----

void IGraphics::PromptForText(IControl* control)
{
  if (control == nullptr || plug == nullptr)
    return;
  const IRect r = control->Rect();
  const int width = ScaledPixels(kTextEntryWidth, Scale());
  const int height = ScaledPixels(kTextEntryHeight, Scale());
  const int left = r.left + (r.W() - width) / 2;
  const int top = r.top + (r.H() - height) / 2;
  textEntry = control;
  textEntryRect = {left, top, left + width, top + height};
  const std::string text = plug->ParameterDisplayText(control->ParamIndex());
  ShowTextEntry(textEntryRect, text.c_str());
}

void IGraphics::OnTextEntryDone(const char* text)
{
  IControl* control = textEntry;
  textEntry = nullptr;
  if (control != nullptr)
    control->OnTextEntryDone(text);
}

// ---- probe ----

void IGraphics::SetWindowActive(bool active)
{
  ScopedLock lock(probeLock);
  windowActive = active;
}

intptr_t IGraphics::Probe(intptr_t command, void* ptr)
{
  // An open window's own thread draws and handles the mouse; the probe would
  // race with it, so it serves only a headless editor (reading is fine).
  ScopedLock lock(probeLock);
  const bool drives =
      command == kProbeRender || command == kProbeMouse || command == kProbeTextEntry || command == kProbeSetScale;
  if (drives && WindowIsOpen())
    return 0;
  switch (command)
  {
  case kProbeRender:
  {
    if (ptr == nullptr)
      return 0;
    SetAllDirty();
    int x = 0, y = 0, w = 0, h = 0;
    DrawDirty(x, y, w, h);
    auto* frame = static_cast<EditorProbeFrame*>(ptr);
    frame->width = Width();
    frame->height = Height();
    frame->pixels = buffer.Pixels();
    return 1;
  }
  case kProbeMouse:
    return ProbeMouse(ptr) ? 1 : 0;
  case kProbeControlState:
    return ProbeControlState(ptr) ? 1 : 0;
  case kProbeControlCount:
    return NControls();
  case kProbeSetScale:
  {
    if (ptr == nullptr)
      return 0;
    // The tool's scale is the one drawn, whatever zoom the user keeps in
    // their settings: a tool's pictures and coordinates must not depend on
    // them. It counts as the host's, too, for a window opened afterwards.
    const double scale = *static_cast<const double*>(ptr);
    SetScale(scale);
    if (std::isfinite(scale) && scale > 0.0)
      RequestScale(scale);
    return 1;
  }
  case kProbeTextEntry:
  {
    if (ptr == nullptr || textEntry == nullptr)
      return 0;
    const char* text = *static_cast<const char* const*>(ptr);
    OnTextEntryDone(text != nullptr ? text : "");
    return 1;
  }
  default:
    return 0;
  }
}

bool IGraphics::ProbeMouse(const void* ptr)
{
  if (ptr == nullptr)
    return false;
  const auto& event = *static_cast<const EditorProbeMouse*>(ptr);
  MouseMods mods;
  mods.right = event.right != 0;
  mods.left = !mods.right;
  mods.shift = event.shift != 0;
  mods.ctrl = event.ctrl != 0;
  switch (event.kind)
  {
  case kProbeMouseDown:
    OnMouseDown(event.x, event.y, mods);
    return true;
  case kProbeMouseUp:
    OnMouseUp(event.x, event.y, mods);
    return true;
  case kProbeMouseDrag:
    OnMouseDrag(event.x, event.y, event.dx, event.dy, mods);
    return true;
  case kProbeMouseDoubleClick:
    OnMouseDoubleClick(event.x, event.y, mods);
    return true;
  case kProbeMouseWheel:
    OnMouseWheel(event.x, event.y, mods, event.delta);
    return true;
  default:
    return false;
  }
}

bool IGraphics::ProbeControlState(void* ptr) const
{
  if (ptr == nullptr)
    return false;
  auto& state = *static_cast<EditorProbeControlState*>(ptr);
  const IControl* control = GetControl(state.index);
  if (control == nullptr)
    return false;
  const IRect r = control->Rect();
  state.paramIndex = control->ParamIndex();
  state.value = control->Value();
  state.disabled = control->IsDisabled() ? 1 : 0;
  state.frame = control->Frame();
  state.left = r.left;
  state.top = r.top;
  state.right = r.right;
  state.bottom = r.bottom;
  state.drawnTop = control->DrawnRect().top;
  return true;
}

} // namespace framework
