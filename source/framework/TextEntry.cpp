/*
 * Keeps the text and the open and selected flags of one entry in step as events arrive. While it
 * is closed, key presses, typing and cancelling answer kNone and change nothing, so a focus loss
 * that follows a close has no further effect.
 */
#include "TextEntry.h"

namespace framework
{

void TextEntry::Open(const char* initial)
{
  text.assign(std::string_view(initial ? initial : "").substr(0, kMaxLength));
  confirmed.clear();
  open = true;
  selected = !text.empty();
}

void TextEntry::Close()
{
  open = false;
  selected = false;
  text.clear();
}

TextEntry::Outcome TextEntry::Cancel()
{
  if (!open)
    return Outcome::kNone;
  Close();
  return Outcome::kCancelled;
}

TextEntry::Outcome TextEntry::Press(Key key)
{
  if (!open)
    return Outcome::kNone;
  switch (key)
  {
  case Key::kEnter:
    // Copied before Close, which clears text.
    confirmed = text;
    Close();
    return Outcome::kConfirmed;
  case Key::kEscape:
    return Cancel();
  case Key::kBackspace:
  case Key::kDelete:
    if (selected)
      text.clear();
    else if (!text.empty())
      text.pop_back();
    selected = false;
    return Outcome::kChanged;
  case Key::kLeft:
  case Key::kRight:
  case Key::kHome:
  case Key::kEnd:
    selected = false;
    return Outcome::kChanged;
  }
  return Outcome::kNone;
}

TextEntry::Outcome TextEntry::Type(std::string_view characters)
{
  if (!open)
    return Outcome::kNone;
  bool typed = false;
  for (const char character : characters)
  {
    const auto c = static_cast<unsigned char>(character);
    if (c < 0x20 || c == 0x7F)
      continue;
    // Tested per character, so only the first printable one clears the selection: "ab" typed over
    // a selected "12" gives "ab", and a lone control character leaves "12" selected.
    if (selected)
    {
      text.clear();
      selected = false;
    }
    if (text.size() < kMaxLength)
      text.push_back(character);
    typed = true;
  }
  return typed ? Outcome::kChanged : Outcome::kNone;
}

TextEntry::Outcome TextEntry::LoseFocus()
{
  return Cancel();
}

TextEntry::Outcome TextEntry::ClickElsewhere()
{
  return Cancel();
}

} // namespace framework
