#pragma once

#include <cmath>

namespace framework
{

// The editor's scales: its artwork exists drawn at each of these, and any
// other scale asked for is served by the nearest one.
constexpr double kEditorScales[] = {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr int kEditorScaleCount = static_cast<int>(sizeof(kEditorScales) / sizeof(kEditorScales[0]));
// An image's resource id at scale index i is its scale-1 id plus i times this.
constexpr int kScaledImageIdStep = 100;

// The index of the listed scale nearest to scale (the smaller of two equally
// near); 0, scale 1, for anything not a positive finite number.
inline int NearestScaleIndex(double scale)
{
  if (!std::isfinite(scale) || scale <= 0.0)
    return 0;
  int best = 0;
  for (int i = 1; i < kEditorScaleCount; ++i)
    if (std::fabs(kEditorScales[i] - scale) < std::fabs(kEditorScales[best] - scale))
      best = i;
  return best;
}

// A coordinate or length of the scale-1 layout in pixels at scale, rounded
// half up, as the artwork's sizes are. Layout values are small, so the
// product never leaves int.
inline int ScaledPixels(int v, double scale)
{
  return static_cast<int>(std::floor(v * scale + 0.5));
}

} // namespace framework
