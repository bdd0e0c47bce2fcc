#include "IGraphicsWin.h"

IGraphicsWin::IGraphicsWin(IPlugBase* plug, int width, int height, int fps) : IGraphics(plug, width, height, fps) {}

// The window calls back into this surface, so it goes before the core does.
// The plug-in is being torn down by now, so no gesture is ended towards it.
IGraphicsWin::~IGraphicsWin()
{
  window.reset();
}

bool IGraphicsWin::OpenWindow(const ParentWindow& parent)
{
  CloseWindow();
  SetWindowActive(true);
  // The controls kept their state while closed; the window draws them all first.
  window = EditorWindow::Open(*this, parent);
  if (!window)
    SetWindowActive(false);
  return window != nullptr;
}

void IGraphicsWin::CloseWindow()
{
  // After this no window calls the core (on Linux its thread has been
  // joined); a button it saw go down never comes up now.
  window.reset();
  ReleaseMouse();
  SetWindowActive(false);
}

void IGraphicsWin::ShowTextEntry(const IRect& rect, const char* text)
{
  if (window)
    window->PromptForText(rect.left, rect.top, rect.W(), rect.H(), text);
}
