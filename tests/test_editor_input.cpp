// The rules every editor window follows for its text entry and for telling a
// double click, driven as a window drives them, without a display.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DoubleClick.h"
#include "TextEntry.h"

using namespace framework;

namespace
{

using Key = TextEntry::Key;
using Outcome = TextEntry::Outcome;

// Plays a script on an entry: plain characters are typed, one event at a
// time; {BS}, {Del}, {Left}, {Right}, {Home}, {End}, {Enter} and {Esc} are
// keys; {Focus} is the loss of the keyboard focus, {Click} a click elsewhere.
// Returns the outcome of the last event.
Outcome Play(TextEntry& entry, const std::string& script)
{
  struct Named
  {
    const char* name;
    Key key;
  };
  static const Named kKeys[] = {{"BS", Key::kBackspace}, {"Del", Key::kDelete}, {"Left", Key::kLeft},
                                {"Right", Key::kRight},  {"Home", Key::kHome},  {"End", Key::kEnd},
                                {"Enter", Key::kEnter},  {"Esc", Key::kEscape}};
  Outcome last = Outcome::kNone;
  for (size_t i = 0; i < script.size(); ++i)
  {
    if (script[i] != '{')
    {
      last = entry.Type(script.substr(i, 1));
      continue;
    }
    const size_t end = script.find('}', i);
    const std::string name = script.substr(i + 1, end - i - 1);
    i = end;
    if (name == "Focus")
    {
      last = entry.LoseFocus();
      continue;
    }
    if (name == "Click")
    {
      last = entry.ClickElsewhere();
      continue;
    }
    bool found = false;
    for (const Named& named : kKeys)
    {
      if (name == named.name)
      {
        last = entry.Press(named.key);
        found = true;
      }
    }
    EXPECT_TRUE(found) << "no key named " << name;
  }
  return last;
}

struct EntryCase
{
  const char* name;      // the case, in the test's name
  const char* shown;     // the text the entry opens with
  const char* script;    // what the user does
  Outcome last;          // the outcome of the last event
  bool open;             // the entry is still open afterwards
  const char* text;      // open: what it holds; closed: what was confirmed
  bool selected = false; // open: the text is still selected
};

const EntryCase kEntryCases[] = {
    // The first character replaces the text shown; the rest append.
    {"FirstCharacterReplaces", "1.00", "7", Outcome::kChanged, true, "7"},
    {"LaterCharactersAppend", "1.00", "-65{BS}.5{Enter}", Outcome::kConfirmed, false, "-6.5"},
    // Enter on an untouched entry confirms the text shown.
    {"EnterConfirmsTheTextShown", "1.00", "{Enter}", Outcome::kConfirmed, false, "1.00"},
    // Backspace and Delete remove the selection, then one character at a time.
    {"BackspaceRemovesTheSelection", "1.00", "{BS}", Outcome::kChanged, true, ""},
    {"DeleteRemovesTheSelection", "1.00", "{Del}3", Outcome::kChanged, true, "3"},
    {"BackspaceThenOneAtATime", "12", "{Right}{BS}{BS}{BS}", Outcome::kChanged, true, ""},
    // The arrows, Home and End only drop the selection.
    {"LeftDropsTheSelection", "1.00", "{Left}5", Outcome::kChanged, true, "1.005"},
    {"EndDropsTheSelection", "1.00", "{End}{Del}", Outcome::kChanged, true, "1.0"},
    {"HomeDropsTheSelection", "1.00", "{Home}", Outcome::kChanged, true, "1.00", false},
    // Control characters are no typing and keep the selection.
    {"ControlCharactersAreNoTyping", "1.00", "\t\r\x1b\x7f\x01", Outcome::kNone, true, "1.00", true},
    // Latin-1 beyond ASCII is text like any other.
    {"Latin1IsText", "", "5\xb5s", Outcome::kChanged, true, "5\xb5s"},
    // An empty entry has nothing selected.
    {"EmptyEntryHasNoSelection", "", "{BS}4", Outcome::kChanged, true, "4"},
    // Escape, the loss of the focus and a click elsewhere cancel.
    {"EscapeCancels", "1.00", "2{Esc}", Outcome::kCancelled, false, ""},
    {"FocusLossCancels", "1.00", "2{Focus}", Outcome::kCancelled, false, ""},
    {"ClickElsewhereCancels", "1.00", "2{Click}", Outcome::kCancelled, false, ""},
    // A closed entry takes nothing more.
    {"CancelledTakesNothingMore", "1.00", "{Esc}5{Enter}", Outcome::kNone, false, ""},
    {"ConfirmedTakesNothingMore", "1.00", "3{Enter}4{BS}{Focus}", Outcome::kNone, false, "3"},
};

class TextEntryRules : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P(TextEntryRules, FollowsTheScript)
{
  const EntryCase& c = GetParam();
  TextEntry entry;
  entry.Open(c.shown);
  EXPECT_EQ(entry.Selected(), std::string(c.shown) != "");
  EXPECT_EQ(Play(entry, c.script), c.last);
  EXPECT_EQ(entry.IsOpen(), c.open);
  if (c.open)
  {
    EXPECT_EQ(entry.Text(), c.text);
    EXPECT_EQ(entry.Selected(), c.selected);
    EXPECT_EQ(entry.ConfirmedText(), "");
  }
  else
  {
    EXPECT_EQ(entry.ConfirmedText(), c.text);
    EXPECT_EQ(entry.Text(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, TextEntryRules, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST(TextEntry, HoldsNoMoreThanItsLimit)
{
  const std::string longText(TextEntry::kMaxLength + 20, '9');
  TextEntry entry;
  entry.Open(longText.c_str());
  EXPECT_EQ(entry.Text(), longText.substr(0, TextEntry::kMaxLength));

  // Typing past the limit, at once or one by one, keeps the first characters.
  EXPECT_EQ(entry.Type(std::string(TextEntry::kMaxLength - 1, 'a') + "bcd"), Outcome::kChanged);
  EXPECT_EQ(entry.Text(), std::string(TextEntry::kMaxLength - 1, 'a') + "b");
  EXPECT_EQ(entry.Type("e"), Outcome::kChanged);
  EXPECT_EQ(entry.Text().size(), TextEntry::kMaxLength);
  EXPECT_EQ(Play(entry, "{BS}f{Enter}"), Outcome::kConfirmed);
  EXPECT_EQ(entry.ConfirmedText(), std::string(TextEntry::kMaxLength - 1, 'a') + "f");
}

TEST(TextEntry, OpensEmptyForNoTextAndForgetsTheLastEntry)
{
  TextEntry entry;
  EXPECT_FALSE(entry.IsOpen());
  EXPECT_EQ(entry.Type("1"), Outcome::kNone); // never opened
  entry.Open("2.5");
  ASSERT_EQ(Play(entry, "{Enter}"), Outcome::kConfirmed);
  entry.Open(nullptr);
  EXPECT_TRUE(entry.IsOpen());
  EXPECT_EQ(entry.Text(), "");
  EXPECT_FALSE(entry.Selected());
  EXPECT_EQ(entry.ConfirmedText(), "");
  // Closing from outside (the window went away) has no outcome.
  entry.Close();
  EXPECT_FALSE(entry.IsOpen());
  EXPECT_EQ(entry.Press(Key::kEnter), Outcome::kNone);
  EXPECT_EQ(entry.ConfirmedText(), "");
}

struct Press
{
  int button;
  uint32_t time;
  int x;
  int y;
  bool isDouble;
};

struct ClickCase
{
  const char* what;
  std::vector<Press> presses;
};

const ClickCase kClickCases[] = {
    {"a second press, a third, then too slow, too far and another button",
     {{1, 1000, 10, 10, false},
      {1, 1300, 12, 13, true},
      {1, 1400, 12, 13, false},
      {1, 2000, 12, 13, false},
      {1, 2100, 30, 13, false},
      {3, 2200, 30, 13, false}}},
    {"the limits themselves count",
     {{1, 5000, 100, 100, false}, {1, 5400, 104, 96, true}, {1, 6000, 100, 100, false}, {1, 6401, 100, 100, false}}},
    {"one pixel beyond on either axis",
     {{1, 100, 50, 50, false}, {1, 150, 55, 50, false}, {1, 200, 55, 45, false}, {1, 250, 57, 49, true}}},
    {"the right button doubles too, and the press before decides",
     {{3, 100, 0, 0, false}, {1, 150, 0, 0, false}, {3, 200, 0, 0, false}, {3, 250, 0, 0, true}}},
    {"across the clock's wrap-around", {{1, 0xFFFFFF00u, 7, 7, false}, {1, 0x50u, 7, 7, true}}},
    {"a time before the press before is no double click", {{1, 1000, 7, 7, false}, {1, 990, 7, 7, false}}},
};

TEST(DoubleClickRule, TellsADoubleClickByButtonTimeAndDistance)
{
  for (const ClickCase& c : kClickCases)
  {
    DoubleClickRule rule;
    for (size_t i = 0; i < c.presses.size(); ++i)
    {
      const Press& p = c.presses[i];
      EXPECT_EQ(rule.Press(p.button, p.time, p.x, p.y), p.isDouble) << c.what << ", press " << i;
    }
  }
}

TEST(DoubleClickRule, ForgetsThePressBefore)
{
  DoubleClickRule rule;
  EXPECT_FALSE(rule.Press(1, 100, 5, 5));
  rule.Forget();
  EXPECT_FALSE(rule.Press(1, 200, 5, 5));
  EXPECT_TRUE(rule.Press(1, 300, 5, 5));
}

} // namespace
