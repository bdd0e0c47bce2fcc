#pragma once

#include <atomic>

#include "EditorDelegate.h"
#include "EditorScale.h"
#include "EditorWindow.h"
#include "FrameBuffer.h"
#include "ImageStrip.h"

namespace framework
{

class IGraphics;

enum class EDirection
{
  kVertical,
  kHorizontal,
};

// How a bitmap lands in the frame buffer: composited with its transparency,
// or copied as it stands (the background, which covers everything beneath).
enum class EBlendMode
{
  kBlend,
  kCopy,
};

// One control of the editor: a rectangle, an optional parameter binding and a
// normalized value v in 0..1.
//
// Threads: the value, the disabled flag and the dirty flag are set from the
// plug-in side (host automation can arrive on the host's audio thread, under
// pluginLock) while the window thread reads them to draw, so they are atomics
// and their setters neither block nor allocate. Everything else (the mouse
// handlers, drawing, the edit gesture) runs on the window thread only.
class IControl
{
public:
  static constexpr double kDisabledWeight = 0.25;

  IControl(IEditorDelegate* plug, const IRect& rect, int paramIndex = -1);
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // Where the control stands at the editor's current scale.
  const IRect& Rect() const { return rect; }
  int ParamIndex() const { return paramIndex; }

  // [any thread] A value from the plug-in (host, program, state): limited to
  // 0..1, a NaN ignored; the first value ever taken becomes the default.
  void SetValueFromPlug(double normalized);
  double Value() const { return value.load(std::memory_order_relaxed); }
  // The double-click target; the current value while none was received yet.
  double DefaultValue() const;

  // [any thread] Disabled controls are drawn at a quarter weight and are
  // passed over by the mouse. Only marks the control for redraw.
  void SetDisabled(bool disabled);
  bool IsDisabled() const { return disabled.load(std::memory_order_relaxed); }
  double Weight() const { return IsDisabled() ? kDisabledWeight : 1.0; }

  // [any thread] Redraw bookkeeping.
  void SetDirty() { dirty.store(true, std::memory_order_release); }
  // [ui-thread] True when it was dirty; clears the flag.
  bool TakeDirty() { return dirty.exchange(false, std::memory_order_acq_rel); }
  bool IsDirty() const { return dirty.load(std::memory_order_acquire); }

  // [ui-thread, while no window thread draws] Lays the control out at the
  // editor scale of this index: its rectangle and images as drawn at that
  // scale. Index 0 is the layout it was constructed with.
  virtual void SetScale(int scaleIndex);

  // [ui-thread] Draws the control's part within clip.
  virtual void Draw(FrameBuffer& buffer, const IRect& clip) = 0;
  // The frame of its image shown for the current value (1-based), 0 for none.
  virtual int Frame() const { return 0; }
  // Where the control draws now; the rectangle unless a part moves inside it.
  virtual IRect DrawnRect() const { return rect; }

  // [ui-thread] Mouse events, given to the control the mouse was routed to. A
  // double click arrives instead of the second button press; the mouse-up
  // that follows goes to the same control.
  virtual void OnMouseDown(int x, int y, const MouseMods& mods) {}
  virtual void OnMouseUp(int x, int y, const MouseMods& mods);
  virtual void OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods) {}
  virtual void OnMouseDoubleClick(int x, int y, const MouseMods& mods) {}
  virtual void OnMouseWheel(int x, int y, const MouseMods& mods, int delta) {}

  // [ui-thread] The text confirmed in the entry this control opened.
  void OnTextEntryDone(const char* text);

protected:
  // [ui-thread] A user edit: limits v to 0..1, shows it and passes it on to the
  // plug-in when it changed.
  void SetValueFromUser(double v);
  // [ui-thread] The host hears of one gesture per edit: begun at most once,
  // ended only when begun.
  void BeginEdit();
  void EndEdit();
  // [ui-thread] Opens the text entry for the bound parameter's value.
  void PromptForValueText();
  // [ui-thread] The double click of knobs and faders: back to the first value
  // the control received.
  void ReturnToDefault();
  // [ui-thread] The wheel of knobs and faders: 0.01 a notch, 0.001 with Shift
  // or Ctrl, as one gesture of its own.
  void StepFromWheel(const MouseMods& mods, int delta);

  IEditorDelegate* const plug;
  // The rectangle at scale 1, as constructed, and at the current scale.
  const IRect baseRect;
  IRect rect;

private:
  static_assert(std::atomic<double>::is_always_lock_free, "values are set from the audio thread");

  friend class IGraphics; // attaches the control, ends a gesture cut off
  const int paramIndex;
  std::atomic<double> value{0.0};
  // NaN until the first value from the plug-in arrives.
  std::atomic<double> defaultValue;
  std::atomic<bool> disabled{false};
  std::atomic<bool> dirty{true};
  IGraphics* graphics = nullptr;
  bool editing = false;
};

// A bitmap whose frame follows the value: frame = int((N - 1) * v + 0.5) + 1.
// Without a parameter it stands still on frame 1 (the tracks, the background).
class IBitmapControl : public IControl
{
public:
  IBitmapControl(IEditorDelegate* plug, int x, int y, int paramIndex, const ImageStrip& image,
                 EBlendMode blend = EBlendMode::kBlend);

  void Draw(FrameBuffer& buffer, const IRect& clip) override;
  int Frame() const override;
  void SetScale(int scaleIndex) override;

  // The frame shown for v among frameCount frames, limited to 1 .. frameCount.
  static int FrameFor(double v, int frameCount);

protected:
  const ImageStrip baseImage;
  ImageStrip image; // at the current scale
  const EBlendMode blend;
};

// A selector: every click, with any button and double clicks included, steps
// v by 1 / (N - 1) and wraps past the last value to the first.
class ISwitchControl : public IBitmapControl
{
public:
  ISwitchControl(IEditorDelegate* plug, int x, int y, int paramIndex, const ImageStrip& image);

  void OnMouseDown(int x, int y, const MouseMods& mods) override;
  void OnMouseDoubleClick(int x, int y, const MouseMods& mods) override;

private:
  void Step();
};

// A knob showing one of its image's frames: dragged along its direction, the
// whole range takes the control's extent times gearing pixels (ten times more
// with Shift or Ctrl); the wheel moves 0.01 a notch (0.001 with Shift or Ctrl);
// a double click returns to the default; a right click opens the text entry.
class IKnobMultiControl : public IBitmapControl
{
public:
  IKnobMultiControl(IEditorDelegate* plug, int x, int y, int paramIndex, const ImageStrip& image,
                    EDirection direction = EDirection::kVertical, double gearing = 4.0);

  void OnMouseDown(int x, int y, const MouseMods& mods) override;
  void OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods) override;
  void OnMouseDoubleClick(int x, int y, const MouseMods& mods) override;
  void OnMouseWheel(int x, int y, const MouseMods& mods, int delta) override;

private:
  const EDirection direction;
  const double gearing;
};

// A fader: a handle moving along a travel of `travel` pixels. The pointer sets
// the value directly (the handle's centre follows it); wheel, double click and
// right click behave as on a knob.
class IFaderControl : public IControl
{
public:
  IFaderControl(IEditorDelegate* plug, int x, int y, int travel, int paramIndex, const ImageStrip& handle,
                EDirection direction = EDirection::kVertical);

  void Draw(FrameBuffer& buffer, const IRect& clip) override;
  int Frame() const override { return handle.Empty() ? 0 : 1; }
  // The handle: top at y + int((1 - v) * (travel - handle height)) when vertical.
  IRect DrawnRect() const override;
  void SetScale(int scaleIndex) override;

  void OnMouseDown(int x, int y, const MouseMods& mods) override;
  void OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods) override;
  void OnMouseDoubleClick(int x, int y, const MouseMods& mods) override;
  void OnMouseWheel(int x, int y, const MouseMods& mods, int delta) override;

private:
  // The value that puts the handle's centre at the pointer.
  double ValueAt(int x, int y) const;
  // Pixels the handle's edge can move: the travel less the handle, at least 1.
  int Span() const;

  const ImageStrip baseHandle;
  ImageStrip handle; // at the current scale
  const EDirection direction;
};

} // namespace framework
