#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace framework
{

// The editing rules of the editor's text entry, the same in every window: a
// platform window shows the field, feeds this record the keys typed into it
// and what happens around it, and closes the field when the record closes.
//
// The text opens selected, so the first character typed replaces it. It holds
// at most kMaxLength bytes (values and their units fit easily). Backspace and
// Delete remove the selection or else the last character; the arrow, Home and
// End keys only drop the selection. Enter confirms; Escape, the loss of the
// keyboard focus and a click elsewhere in the editor cancel.
class TextEntry
{
public:
  static constexpr size_t kMaxLength = 63;

  enum class Key : uint8_t
  {
    kEnter,
    kEscape,
    kBackspace,
    kDelete,
    kLeft,
    kRight,
    kHome,
    kEnd,
  };

  // What the window does after an event.
  enum class Outcome : uint8_t
  {
    kNone,      // nothing changed
    kChanged,   // show Text() and Selected() anew
    kConfirmed, // closed: pass ConfirmedText() on
    kCancelled, // closed: pass nothing on
  };

  // Opens (or reopens) the entry holding text, cut to kMaxLength bytes; null
  // is the empty text.
  void Open(const char* text);
  // Closes without an outcome (the window went away).
  void Close();

  bool IsOpen() const { return open; }
  const std::string& Text() const { return text; }
  // The whole text is selected: shown highlighted, replaced by the next character.
  bool Selected() const { return selected; }
  // The text of the last confirmation, kept until the next Open.
  const std::string& ConfirmedText() const { return confirmed; }

  Outcome Press(Key key);
  // Characters typed, one byte each (Latin-1); control characters are dropped.
  Outcome Type(std::string_view characters);
  Outcome LoseFocus();
  Outcome ClickElsewhere();

private:
  Outcome Cancel();

  std::string text;
  std::string confirmed;
  bool open = false;
  bool selected = false;
};

} // namespace framework
