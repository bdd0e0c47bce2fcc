#pragma once

// The editor window's text entry on X11: a child window of the editor that
// holds the focus while it is open, shows what TextEntry keeps and turns key
// presses into its keys. Drawn with the editor window's visual, colormap,
// graphics context and font. Event thread only, like the window.

#include <X11/Xlib.h>

#include <string>

#include "TextEntry.h"

namespace framework
{

class X11TextField
{
public:
  // What the field is made and drawn with, all the editor window's.
  struct Canvas
  {
    Display* display = nullptr;
    Window parent = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    GC gc = nullptr;
    unsigned long black = 0; // the window's pixels of black and white
    unsigned long white = 0;
  };

  bool IsOpen() const { return entry != 0; }
  Window Handle() const { return entry; }
  TextEntry& State() { return state; }

  // Opens a field of w x h pixels at x, y holding text, and takes the focus.
  // font may be null (a fixed width is assumed then).
  void Open(const Canvas& canvas, XFontStruct* font, int x, int y, int w, int h, const char* text);
  // Gives the keyboard back to whoever had it and destroys the field;
  // windowGone: it went with the editor's window already.
  void Close(bool windowGone);
  // Follows the record: shows its new text, or closes the field once it has
  // closed, a confirmed text then in confirmed. True when it closed.
  bool Follow(TextEntry::Outcome outcome, bool windowGone, std::string& confirmed);
  void Draw();
  // The key press as the record's key or typed text.
  TextEntry::Outcome Key(XKeyEvent& key);

private:
  Canvas canvas;
  XFontStruct* font = nullptr;
  Window entry = 0;
  int width = 0;
  int height = 0;
  TextEntry state;
  Window focusBefore = 0;
  int revertBefore = RevertToParent;
};

} // namespace framework
