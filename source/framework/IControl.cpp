/*
 * Turns mouse, wheel and text input into normalized parameter values and draws the bitmaps that
 * show them. A change by the user goes through SetValueFromUser, which stores it, marks the
 * control for redraw and tells the plug-in; a value from the plug-in enters through
 * SetValueFromPlug and is not reported back. Changes made by mouse or wheel belong between
 * BeginEdit and EndEdit: a press or double click leaves the gesture open for OnMouseUp to end,
 * while a wheel step closes its own. Layout at a new scale is derived from the unscaled base
 * members.
 */
#include "IControl.h"

#include <cmath>
#include <limits>

#include "IGraphics.h"

namespace framework
{

namespace
{

// A NaN fails both comparisons and comes back unchanged, so both value setters test for it before
// calling this.
double Limit01(double v)
{
  return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

// The wheel step shared by knobs and faders: notches of 120 units, a smaller
// delta changing nothing.
double WheelChange(const MouseMods& mods, int delta)
{
  const int notches = delta / 120; // truncates: less than a notch moves nothing
  // A delta of -240 is two notches down: -0.02, or -0.002 with Shift or Ctrl.
  return notches * ((mods.shift || mods.ctrl) ? 0.001 : 0.01);
}

} // namespace

// ---- IControl ----

void IControl::ReturnToDefault()
{
  // The gesture stays open on return; the mouse-up that follows the double click ends it.
  BeginEdit();
  SetValueFromUser(DefaultValue());
}

void IControl::StepFromWheel(const MouseMods& mods, int delta)
{
  const double change = WheelChange(mods, delta);
  // Leaving before BeginEdit spares the host an empty gesture when the delta is under one notch.
  if (change == 0.0)
    return;
  BeginEdit();
  SetValueFromUser(Value() + change);
  EndEdit();
}

IControl::IControl(IEditorDelegate* p, const IRect& r, int index)
    : plug(p), baseRect(r), rect(r), paramIndex(index), defaultValue(std::numeric_limits<double>::quiet_NaN())
{
}

void IControl::SetScale(int scaleIndex)
{
  // An index outside the list falls back to entry 0, so the table is not read out of bounds.
  const double s = kEditorScales[scaleIndex > 0 && scaleIndex < kEditorScaleCount ? scaleIndex : 0];
  // Scaling starts from baseRect, not from the current rect, so rounding does not build up over
  // repeated scale changes.
  rect = {ScaledPixels(baseRect.left, s), ScaledPixels(baseRect.top, s), ScaledPixels(baseRect.right, s),
          ScaledPixels(baseRect.bottom, s)};
  SetDirty();
}

void IControl::SetValueFromPlug(double normalized)
{
  if (std::isnan(normalized))
    return;
  const double v = Limit01(normalized);
  // Compare-exchange works on the stored bytes, so the NaN placeholder
  // matches itself and only the very first value replaces it.
  double placeholder = std::numeric_limits<double>::quiet_NaN();
  defaultValue.compare_exchange_strong(placeholder, v, std::memory_order_relaxed);
  value.store(v, std::memory_order_relaxed);
  // The flag is raised after the value is stored: its release store pairs with the acquire in
  // TakeDirty, so a draw that takes the flag also sees this value.
  SetDirty();
}

double IControl::DefaultValue() const
{
  // Loaded once, so the test and the result agree even if the first value arrives in between.
  const double d = defaultValue.load(std::memory_order_relaxed);
  return std::isnan(d) ? Value() : d;
}

void IControl::SetDisabled(bool on)
{
  // Redrawing an unchanged control would paint the same pixels, so only a
  // change marks it (the rules set every control after every parameter change,
  // thousands of times in a bank load: a read costs less than an exchange).
  if (disabled.load(std::memory_order_relaxed) != on && disabled.exchange(on, std::memory_order_relaxed) != on)
    SetDirty();
}

// EndEdit does nothing when no gesture was begun, as after a right click that only opened the text
// entry.
void IControl::OnMouseUp(int x, int y, const MouseMods& mods)
{
  EndEdit();
}

void IControl::SetValueFromUser(double v)
{
  if (std::isnan(v))
    return;
  v = Limit01(v);
  // Comparing after limiting keeps a drag beyond the end quiet: at 1.0, a request for 1.2 becomes
  // 1.0 and the plug-in is not called again.
  if (v == Value())
    return;
  value.store(v, std::memory_order_relaxed);
  SetDirty();
  if (plug != nullptr && paramIndex >= 0)
    plug->SetParameterFromEditor(paramIndex, v);
}

void IControl::BeginEdit()
{
  // An unbound control never sets editing, so its EndEdit does nothing either.
  if (editing || paramIndex < 0)
    return;
  editing = true;
  if (plug != nullptr)
    plug->BeginEditFromEditor(paramIndex);
}

// May be called more than once for a gesture, since IGraphics also ends one when it drops the
// mouse or changes the scale; only the first call reaches the plug-in.
void IControl::EndEdit()
{
  if (!editing)
    return;
  editing = false;
  if (plug != nullptr)
    plug->EndEditFromEditor(paramIndex);
}

void IControl::PromptForValueText()
{
  // graphics stays null until IGraphics takes the control in. The confirmed text comes back
  // through OnTextEntryDone.
  if (graphics != nullptr && paramIndex >= 0)
    graphics->PromptForText(this);
}

void IControl::OnTextEntryDone(const char* text)
{
  // The base passes the parsed value back to every control bound to it.
  if (plug != nullptr && paramIndex >= 0 && text != nullptr)
    plug->SetParameterFromEditorText(paramIndex, text);
}

// ---- IBitmapControl ----

namespace
{

IRect FrameRectAt(int x, int y, const ImageStrip& image)
{
  return {x, y, x + image.FrameWidth(), y + image.FrameHeight()};
}

} // namespace

IBitmapControl::IBitmapControl(IEditorDelegate* p, int x, int y, int index, const ImageStrip& img, EBlendMode mode)
    : IControl(p, FrameRectAt(x, y, img), index), baseImage(img), image(img), blend(mode)
{
}

void IBitmapControl::SetScale(int scaleIndex)
{
  const double s = kEditorScales[scaleIndex > 0 && scaleIndex < kEditorScaleCount ? scaleIndex : 0];
  // Taken from baseImage, so a strip already scaled is not scaled again.
  image = ScaledImageStrip(baseImage, scaleIndex);
  // The image drawn at the scale gives the size, so the rectangle is always
  // exactly one of its frames.
  rect = FrameRectAt(ScaledPixels(baseRect.left, s), ScaledPixels(baseRect.top, s), image);
  SetDirty();
}

int IBitmapControl::FrameFor(double v, int frameCount)
{
  if (frameCount < 1)
    return 0;
  // Adding 0.5 before truncating rounds to the nearest frame: with 5 frames and v = 0.3, 4 * 0.3 +
  // 0.5 = 1.7 gives 1, hence frame 2.
  const int frame = static_cast<int>((frameCount - 1) * Limit01(v) + 0.5) + 1;
  return frame < 1 ? 1 : frame > frameCount ? frameCount : frame;
}

int IBitmapControl::Frame() const
{
  return image.Empty() ? 0 : FrameFor(Value(), image.frameCount);
}

void IBitmapControl::Draw(FrameBuffer& buffer, const IRect& clip)
{
  if (image.Empty())
    return;
  // A copied bitmap is drawn without Weight(), so disabling it does not dim it.
  if (blend == EBlendMode::kCopy)
    buffer.CopyFrame(image, Frame(), rect.left, rect.top, clip);
  else
    buffer.BlendFrame(image, Frame(), rect.left, rect.top, Weight(), clip);
}

// ---- ISwitchControl ----

ISwitchControl::ISwitchControl(IEditorDelegate* p, int x, int y, int index, const ImageStrip& img)
    : IBitmapControl(p, x, y, index, img)
{
}

void ISwitchControl::Step()
{
  const int n = image.frameCount;
  // With 4 frames the steps are 0, 1/3, 2/3 and 1; the next sum, about 1.333, wraps to 0. The
  // 0.001 of tolerance keeps a last step that rounding put just over 1 from wrapping early. With
  // fewer than two frames the step is 1, which toggles between 0 and 1.
  double v = Value() + (n < 2 ? 1.0 : 1.0 / (n - 1));
  if (v > 1.001)
    v = 0.0;
  SetValueFromUser(v);
}

void ISwitchControl::OnMouseDown(int x, int y, const MouseMods& mods)
{
  BeginEdit();
  Step();
}

void ISwitchControl::OnMouseDoubleClick(int x, int y, const MouseMods& mods)
{
  // The second of two quick clicks arrives as a double click, and without this it would not step
  // the switch.
  OnMouseDown(x, y, mods);
}

// ---- IKnobMultiControl ----

IKnobMultiControl::IKnobMultiControl(IEditorDelegate* p, int x, int y, int index, const ImageStrip& img, EDirection dir,
                                     double gear)
    : IBitmapControl(p, x, y, index, img), direction(dir), gearing(gear > 0.0 ? gear : 1.0)
{
}

void IKnobMultiControl::OnMouseDown(int x, int y, const MouseMods& mods)
{
  if (mods.right)
  {
    PromptForValueText();
    return;
  }
  BeginEdit();
}

void IKnobMultiControl::OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods)
{
  // A right press captures the mouse too, so its drags arrive here with no gesture begun.
  if (mods.right)
    return;
  const int extent = direction == EDirection::kVertical ? rect.H() : rect.W();
  if (extent <= 0)
    return;
  // y grows downwards, so an upward drag is negated to raise the value.
  double change = direction == EDirection::kVertical ? -static_cast<double>(dy) : static_cast<double>(dx);
  // For an extent of 40 and a gearing of 4 the full range takes 160 pixels: 16 pixels add 0.1, or
  // 0.01 with Shift or Ctrl. The constructor keeps gearing above zero.
  change /= extent * gearing;
  if (mods.shift || mods.ctrl)
    change /= 10.0;
  SetValueFromUser(Value() + change);
}

void IKnobMultiControl::OnMouseDoubleClick(int x, int y, const MouseMods& mods)
{
  ReturnToDefault();
}

void IKnobMultiControl::OnMouseWheel(int x, int y, const MouseMods& mods, int delta)
{
  StepFromWheel(mods, delta);
}

// ---- IFaderControl ----

namespace
{

IRect FaderRect(int x, int y, int travel, const ImageStrip& handle, EDirection direction)
{
  if (direction == EDirection::kVertical)
    return {x, y, x + handle.FrameWidth(), y + travel};
  return {x, y, x + travel, y + handle.FrameHeight()};
}

} // namespace

IFaderControl::IFaderControl(IEditorDelegate* p, int x, int y, int travel, int index, const ImageStrip& img,
                             EDirection dir)
    : IControl(p, FaderRect(x, y, travel < 0 ? 0 : travel, img, dir), index), baseHandle(img), handle(img),
      direction(dir)
{
}

void IFaderControl::SetScale(int scaleIndex)
{
  const double s = kEditorScales[scaleIndex > 0 && scaleIndex < kEditorScaleCount ? scaleIndex : 0];
  handle = ScaledImageStrip(baseHandle, scaleIndex);
  const int travel = direction == EDirection::kVertical ? baseRect.H() : baseRect.W();
  // Uses the handle scaled just above for the width across the travel, so the handle must be
  // replaced first.
  rect = FaderRect(ScaledPixels(baseRect.left, s), ScaledPixels(baseRect.top, s), ScaledPixels(travel, s), handle,
                   direction);
  SetDirty();
}

int IFaderControl::Span() const
{
  const int span =
      direction == EDirection::kVertical ? rect.H() - handle.FrameHeight() : rect.W() - handle.FrameWidth();
  // The minimum of 1 keeps ValueAt from dividing by zero when the handle fills the travel.
  return span < 1 ? 1 : span;
}

IRect IFaderControl::DrawnRect() const
{
  const double v = Value();
  if (direction == EDirection::kVertical)
  {
    // The value 1 is at the top: with a travel of 100, a handle of 20 and v = 0.25, the handle
    // starts 0.75 * 80 = 60 pixels down.
    const int top = rect.top + static_cast<int>((1.0 - v) * Span());
    return {rect.left, top, rect.left + handle.FrameWidth(), top + handle.FrameHeight()};
  }
  const int left = rect.left + static_cast<int>(v * Span());
  return {left, rect.top, left + handle.FrameWidth(), rect.top + handle.FrameHeight()};
}

void IFaderControl::Draw(FrameBuffer& buffer, const IRect& clip)
{
  if (handle.Empty())
    return;
  const IRect at = DrawnRect();
  buffer.BlendFrame(handle, 1, at.left, at.top, Weight(), clip);
}

// Inverts DrawnRect, taking off half the handle so that its centre meets the pointer. With the
// same travel and handle, a pointer 70 pixels down gives 1 - (70 - 10) / 80 = 0.25. The result can
// lie outside 0..1; SetValueFromUser limits it.
double IFaderControl::ValueAt(int x, int y) const
{
  if (direction == EDirection::kVertical)
    return 1.0 - static_cast<double>(y - rect.top - handle.FrameHeight() / 2) / Span();
  return static_cast<double>(x - rect.left - handle.FrameWidth() / 2) / Span();
}

void IFaderControl::OnMouseDown(int x, int y, const MouseMods& mods)
{
  if (mods.right)
  {
    PromptForValueText();
    return;
  }
  // Begun before the value jumps to the pointer, so that the first change already belongs to the
  // gesture.
  BeginEdit();
  SetValueFromUser(ValueAt(x, y));
}

void IFaderControl::OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods)
{
  // The position alone decides the value, so dx and dy are not needed and no error adds up over a
  // drag.
  if (!mods.right)
    SetValueFromUser(ValueAt(x, y));
}

void IFaderControl::OnMouseDoubleClick(int x, int y, const MouseMods& mods)
{
  ReturnToDefault();
}

void IFaderControl::OnMouseWheel(int x, int y, const MouseMods& mods, int delta)
{
  StepFromWheel(mods, delta);
}

} // namespace framework
