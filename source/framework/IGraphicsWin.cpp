#include "IGraphicsWin.h"

#include "EditorSettings.h"

namespace framework
{

IGraphicsWin::IGraphicsWin(IEditorDelegate* plug, int width, int height, int fps) : IGraphics(plug, width, height, fps)
{
}

// The window calls back into this surface, so it goes before the core does.
// The plug-in is being torn down by now, so no gesture is ended towards it.
IGraphicsWin::~IGraphicsWin()
{
  shownWindow.store(nullptr, std::memory_order_release);
  window.reset();
}

bool IGraphicsWin::OpenWindow(const ParentWindow& parent)
{
  CloseWindow();
  FollowSystemScale(parent);
  ApplyRequestedScale();
  SetWindowActive(true);
  openedIn = parent;
  // The controls kept their state while closed; the window draws them all first.
  window = EditorWindow::Open(*this, parent);
  if (!window)
    SetWindowActive(false);
  shownWindow.store(window.get(), std::memory_order_release);
  return window != nullptr;
}

void IGraphicsWin::CloseWindow()
{
  // After this no window calls the core (on Linux its thread has been
  // joined); a button it saw go down never comes up now.
  shownWindow.store(nullptr, std::memory_order_release);
  window.reset();
  ReleaseMouse();
  SetWindowActive(false);
}

void IGraphicsWin::SetScale(double scale)
{
  IGraphics::SetScale(scale);
  // The user's zoom may stand over the host's scale, so the scale chosen
  // decides whether the window changes.
  if (window && NearestScaleIndex(ChosenScale()) != ScaleIndex())
    OpenWindow(openedIn);
}

void IGraphicsWin::FollowSystemScale(const ParentWindow& parent)
{
  if (window)
    return;
  // Hosts may ask for the size many times in a row; the system is asked at
  // most once a second for the same parent (a lookup opens a connection).
  const auto now = std::chrono::steady_clock::now();
  const bool fresh = systemLookedUp && now - systemLookupTime < std::chrono::seconds(1) &&
                     systemLookupParent.kind == parent.kind && systemLookupParent.handle == parent.handle;
  if (!ScaleWasSet() && UserZoom() == kZoomFollow && !fresh)
  {
    SetSystemScale(EditorWindow::SystemScale(parent));
    systemLookedUp = true;
    systemLookupTime = now;
    systemLookupParent = parent;
  }
  RequestScale(ChosenScale());
}

void IGraphicsWin::ShowZoomMenu(int x, int y)
{
  EditorWindow* shown = shownWindow.load(std::memory_order_acquire);
  if (shown == nullptr)
    return;
  static const char* const* const items = []
  {
    static const char* texts[kZoomMenuItems];
    for (int i = 0; i < kZoomMenuItems; ++i)
      texts[i] = ZoomMenuText(i);
    return texts;
  }();
  shown->ShowMenu(x, y, items, kZoomMenuItems, ZoomMenuChecked());
}

void IGraphicsWin::OnMenuChosen(int item)
{
  ChooseZoom(item);
  RescaleAtIdle();
}

void IGraphicsWin::OnSystemScaleChanged(double scale)
{
  if (ScaleWasSet() || UserZoom() != kZoomFollow)
    return;
  SetSystemScale(scale);
  keepSystemScale.store(true, std::memory_order_release);
  RescaleAtIdle();
}

void IGraphicsWin::RescaleAtIdle()
{
  if (shownWindow.load(std::memory_order_acquire) == nullptr || NearestScaleIndex(ChosenScale()) == ScaleIndex())
    return;
  rescalePending.store(true, std::memory_order_release);
  if (IEditorDelegate* delegate = Delegate())
    delegate->EditorNeedsIdle();
}

void IGraphicsWin::IdleWindow()
{
  // Before the window's own idle work, which may choose a zoom again: that
  // choice waits for the next call.
  if (rescalePending.exchange(false, std::memory_order_acq_rel) && window &&
      NearestScaleIndex(ChosenScale()) != ScaleIndex())
  {
    if (keepSystemScale.exchange(false, std::memory_order_acq_rel))
    {
      // The lookup OpenWindow makes would read the parent's DPI again; the
      // change's own DPI counts for the lookup's lifetime instead.
      systemLookedUp = true;
      systemLookupTime = std::chrono::steady_clock::now();
      systemLookupParent = openedIn;
    }
    OpenWindow(openedIn);
    if (IEditorDelegate* delegate = Delegate(); delegate != nullptr && window)
      delegate->EditorResized(Width(), Height());
  }
  if (window)
    window->Idle();
}

void IGraphicsWin::ShowTextEntry(const IRect& rect, const char* text)
{
  // [window thread] The window stays alive while one of its events is being
  // handled: closing joins its thread first.
  if (EditorWindow* shown = shownWindow.load(std::memory_order_acquire))
    shown->PromptForText(rect.left, rect.top, rect.W(), rect.H(), text);
}

} // namespace framework
