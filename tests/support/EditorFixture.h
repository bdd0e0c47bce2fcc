#pragma once

// What the editor's tests share: the mouse buttons and modifiers a window
// passes on, and a fixture with a built plug-in whose editor is driven
// through its mouse routing the way its window drives it.

#include <gtest/gtest.h>

#include "IGraphicsWin.h"
#include "Orbisyn.h"

namespace editor_test
{

inline framework::MouseMods Left()
{
  framework::MouseMods m;
  m.left = true;
  return m;
}

inline framework::MouseMods Right()
{
  framework::MouseMods m;
  m.right = true;
  return m;
}

inline framework::MouseMods Shift()
{
  framework::MouseMods m = Left();
  m.shift = true;
  return m;
}

inline framework::MouseMods Ctrl()
{
  framework::MouseMods m = Left();
  m.ctrl = true;
  return m;
}

// A plug-in opened by its host, with its editor and gestures on its controls
// by index, at their centres.
class EditorFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    plug.OnHostOpen();
    editor = plug.EditorWindow();
    ASSERT_NE(editor, nullptr);
  }

  framework::IControl* Control(int index) { return editor->GetControl(index); }
  int CentreX(int index) { return (Control(index)->Rect().left + Control(index)->Rect().right) / 2; }
  int CentreY(int index) { return (Control(index)->Rect().top + Control(index)->Rect().bottom) / 2; }
  double Value(int id) { return plug.ParameterAt(id)->value; }
  void SetFromHost(int id, double normalized) { plug.SetParameterFromHost(id, normalized); }

  void ClickAt(int x, int y, const framework::MouseMods& mods = Left())
  {
    editor->OnMouseDown(x, y, mods);
    editor->OnMouseUp(x, y, mods);
  }
  void Click(int index, const framework::MouseMods& mods = Left()) { ClickAt(CentreX(index), CentreY(index), mods); }
  void DoubleClick(int index)
  {
    Click(index);
    editor->OnMouseDoubleClick(CentreX(index), CentreY(index), Left());
    editor->OnMouseUp(CentreX(index), CentreY(index), Left());
  }
  // Presses at the centre, moves by dy in one step, releases.
  void DragBy(int index, int dy, const framework::MouseMods& mods = Left())
  {
    const int x = CentreX(index), y = CentreY(index);
    editor->OnMouseDown(x, y, mods);
    editor->OnMouseDrag(x, y + dy, 0, dy, mods);
    editor->OnMouseUp(x, y + dy, mods);
  }
  void Wheel(int index, int delta, const framework::MouseMods& mods = Left())
  {
    editor->OnMouseWheel(CentreX(index), CentreY(index), mods, delta);
  }

  Orbisyn plug{nullptr};
  framework::IGraphicsWin* editor = nullptr;
};

} // namespace editor_test
