/*
 * Puts a child window over the editor and paints one line of text in it with core Xlib calls. Key
 * turns a press into an outcome of the text record, and Follow acts on an outcome by redrawing or
 * closing. Draw paints from the record, so the window keeps no text of its own. A nonzero entry
 * means the field is open; Close and Draw return at once without it.
 */
#include "X11TextField.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string_view>

namespace framework
{

void X11TextField::Open(const Canvas& c, XFontStruct* f, int x, int y, int w, int h, const char* text)
{
  canvas = c;
  font = f;
  width = w;
  height = h;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = canvas.white;
  attributes.border_pixel = canvas.black;
  // Clicks inside the field are the field's own; unselected, they would reach
  // the editor beneath and cancel the entry.
  attributes.event_mask = ExposureMask | KeyPressMask | FocusChangeMask | ButtonPressMask | ButtonReleaseMask;
  attributes.colormap = canvas.colormap;
  // Drawn in the editor window's visual, so its pixels are the window's.
  entry = XCreateWindow(canvas.display, canvas.parent, x, y, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), 0, 24, InputOutput, canvas.visual,
                        CWBackPixel | CWBorderPixel | CWEventMask | CWColormap, &attributes);
  state.Open(text);
  XMapRaised(canvas.display, entry);
  // Read before the focus moves, since Close restores it from these two values.
  XGetInputFocus(canvas.display, &focusBefore, &revertBefore);
  XSetInputFocus(canvas.display, entry, RevertToParent, CurrentTime);
  Draw();
}

void X11TextField::Close(bool windowGone)
{
  if (!entry)
    return;
  // Destroying the editor's window destroys its children too, so requests naming entry would then
  // fail with BadWindow.
  if (!windowGone)
  {
    // Give the keyboard back to whoever had it (the host's window, as a rule)
    // rather than leave it with the editor.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(canvas.display, &focus, &revert);
    // If the user has moved the focus elsewhere meanwhile, it stays there.
    if (focus == entry)
      XSetInputFocus(canvas.display, focusBefore, revertBefore, CurrentTime);
    XDestroyWindow(canvas.display, entry);
  }
  entry = 0;
  state.Close();
}

bool X11TextField::Follow(TextEntry::Outcome outcome, bool windowGone, std::string& confirmed)
{
  switch (outcome)
  {
  case TextEntry::Outcome::kNone:
    return false;
  case TextEntry::Outcome::kChanged:
    Draw();
    return false;
  case TextEntry::Outcome::kConfirmed:
    // Taken before Close, which closes the record as well.
    confirmed = state.ConfirmedText();
    Close(windowGone);
    return true;
  case TextEntry::Outcome::kCancelled:
    Close(windowGone);
    return true;
  }
  return false;
}

void X11TextField::Draw()
{
  if (!entry)
    return;
  Display* display = canvas.display;
  GC gc = canvas.gc;
  const std::string& entryText = state.Text();
  const bool entrySelected = state.Selected();
  XClearWindow(display, entry);
  if (font)
    XSetFont(display, gc, font->fid);
  const int ascent = font ? font->ascent : 10;
  const int descent = font ? font->descent : 3;
  // Without a font each byte counts as 6 pixels. In a field 40 wide, 10 characters take 60, so
  // left is 40 - 3 - 60 = -23; the text ends at 37 and the caret at 38 still shows.
  const int textWidth = font ? XTextWidth(font, entryText.data(), static_cast<int>(entryText.size()))
                             : 6 * static_cast<int>(entryText.size());
  // Left-aligned with a small margin; a text wider than the field shows its end.
  const int left = std::min(2, width - 3 - textWidth);
  // Centres the line: with height 16, ascent 10 and descent 3 the baseline is 11, and the text
  // spans 1 to 14.
  const int baseline = (height + ascent - descent) / 2;
  if (entrySelected)
  {
    XSetForeground(display, gc, canvas.black);
    XFillRectangle(display, entry, gc, left, baseline - ascent, static_cast<unsigned>(textWidth),
                   static_cast<unsigned>(ascent + descent));
    XSetForeground(display, gc, canvas.white);
  }
  else
  {
    XSetForeground(display, gc, canvas.black);
  }
  XDrawString(display, entry, gc, left, baseline, entryText.data(), static_cast<int>(entryText.size()));
  // The editor draws with the same graphics context, so the white of a selected text must not stay
  // in it.
  XSetForeground(display, gc, canvas.black);
  if (!entrySelected)
  {
    const int caret = left + textWidth + 1;
    XDrawLine(display, entry, gc, caret, baseline - ascent, caret, baseline + descent);
  }
}

TextEntry::Outcome X11TextField::Key(XKeyEvent& key)
{
  char buffer[16];
  KeySym keysym = NoSymbol;
  const int length = XLookupString(&key, buffer, sizeof buffer, &keysym, nullptr);
  struct Mapping
  {
    KeySym keysym;
    TextEntry::Key key;
  };
  static constexpr Mapping kKeys[] = {
      {XK_Return, TextEntry::Key::kEnter},  {XK_KP_Enter, TextEntry::Key::kEnter},
      {XK_Escape, TextEntry::Key::kEscape}, {XK_BackSpace, TextEntry::Key::kBackspace},
      {XK_Delete, TextEntry::Key::kDelete}, {XK_Left, TextEntry::Key::kLeft},
      {XK_Right, TextEntry::Key::kRight},   {XK_Home, TextEntry::Key::kHome},
      {XK_End, TextEntry::Key::kEnd},
  };
  // Looked up before the typed text, because Return, Escape and Backspace also put control
  // characters in the buffer.
  for (const Mapping& mapping : kKeys)
    if (mapping.keysym == keysym)
      return state.Press(mapping.key);
  // The buffer is not null-terminated, so length bounds the view; a bare Shift gives an empty one.
  return state.Type(std::string_view(buffer, static_cast<size_t>(std::clamp(length, 0, 16))));
}

} // namespace framework
