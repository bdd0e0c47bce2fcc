#pragma once

#include <string>

namespace framework
{

// What the editor needs of its plug-in: the edits a user makes and the texts
// it shows. The plug-in base implements it; a format binding may route the
// host notifications its own way, and tests can hand the editor a fake.
//
// Threads: called on the editor's window thread (or a tool's probe). Each
// operation takes whatever lock the plug-in needs itself, so the editor holds
// none of the plug-in's locks.
class IEditorDelegate
{
public:
  virtual ~IEditorDelegate() = default;

  // One gesture on a parameter begins; values follow, then its end.
  virtual void BeginEditFromEditor(int index) = 0;
  // A user edit: the normalized value 0..1 the control now shows.
  virtual void SetParameterFromEditor(int index, double normalized) = 0;
  virtual void EndEditFromEditor(int index) = 0;
  // A value typed into the text entry, in plain units; refused texts change nothing.
  virtual void SetParameterFromEditorText(int index, const char* text) = 0;
  // The text the entry opens with: the parameter's display text, empty for none.
  virtual std::string ParameterDisplayText(int index) const = 0;
  // The parameter's normalized value, 0 for an index out of range.
  virtual double ParameterNormalized(int index) const = 0;

  // [any thread] The editor has work for the ui thread (a zoom chosen while
  // its window is open), done at the next IdleWindow. A format whose host
  // gives the editor idle time only when asked asks for it here.
  virtual void EditorNeedsIdle() {}
  // [ui-thread] The open editor has taken a new size of its own accord (the
  // user's zoom); the host's window is to follow.
  virtual void EditorResized(int width, int height) {}
};

} // namespace framework
