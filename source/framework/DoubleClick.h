#pragma once

#include <cstdint>
#include <cstdlib>

namespace framework
{

// Tells a double click from two single clicks the same way on every platform:
// a press of the same button as the press before, at most 400 ms after it and
// at most 4 pixels away from it on either axis. The press that completes a
// double click starts no new one, so a third press is a single click again.
class DoubleClickRule
{
public:
  static constexpr uint32_t kMaxIntervalMs = 400;
  static constexpr int kMaxDistance = 4;

  // A press of button (any number the window uses) at x, y; timeMs is the
  // system's event time in milliseconds, which may wrap around. True when it
  // completes a double click.
  bool Press(int button, uint32_t timeMs, int x, int y)
  {
    // Unsigned, so that a clock that wrapped around still gives the interval.
    const bool isDouble = pending && button == lastButton && timeMs - lastTime <= kMaxIntervalMs &&
                          std::abs(x - lastX) <= kMaxDistance && std::abs(y - lastY) <= kMaxDistance;
    pending = !isDouble;
    lastButton = button;
    lastTime = timeMs;
    lastX = x;
    lastY = y;
    return isDouble;
  }

  // The next press is a single click whatever came before.
  void Forget() { pending = false; }

private:
  bool pending = false;
  int lastButton = 0;
  uint32_t lastTime = 0;
  int lastX = 0;
  int lastY = 0;
};

} // namespace framework
