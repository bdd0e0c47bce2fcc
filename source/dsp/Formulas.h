#pragma once

#include "EngineMath.h"

// The engine's small per-sample formulas, written once for every number type
// that EngineMath's templates accept, so that the scalar voice and the lane
// kernels run the same operations in the same order and get the same bits.
namespace EngineMath
{

// The double nearest pi, 2 * acos(0).
constexpr double kPi = 3.14159265358979323846;

// One step of a one-pole smoother: x moves toward target by rate * dt of the
// distance. Once x is the target (and rate and dt are finite) it stays there,
// bit for bit.
template <typename T> inline T OnePoleStep(T x, T target, T rate, T dt)
{
  return (target - x) * rate * dt + x;
}

// The state-variable filter's coefficient g and its resonance q for the
// cutoff argument c (Hz): g = 2 sin(pi c dt) held within [0.01, 1], and q the
// resonance, but never more than 1 - g^5, so that the damping 1 - q stays at
// least g^5 and high cutoffs remain stable.
template <typename T> struct FilterCoefficients
{
  T g;
  T q;
};

template <typename T> inline FilterCoefficients<T> FilterCoefficient(T c, T dt, T resonance)
{
  T g = T(2.0) * Sine(T(kPi) * c * dt);
  g = Select(g < T(0.01), T(0.01), g);
  g = Select(g > T(1.0), T(1.0), g);
  const T g5 = g * g * g * g * g;
  const T limit = T(1.0) - g5;
  return {g, Select(limit < resonance, limit, resonance)};
}

} // namespace EngineMath
