#pragma once

#include <cstdint>

#include "dsp/Formulas.h"

namespace engine
{

enum EnvelopeStage : int32_t
{
  kAttack = 0,
  kDecay = 1, // also the sustain
  kRelease = 2,
  kIdle = 3,
};

// Four-stage envelope of one-pole steps. The attack aims at 1.1 and the
// release at -0.1 so that both end in finite time, exactly at 1 and at 0.
// Starting and releasing are plain writes of stage by the owner; value is
// never touched by them.
struct Envelope
{
  EnvelopeStage stage = kIdle;
  double value = 0.0;

  // Advances one sample; attack, decay and release are rates per second.
  void Update(double dt, double attack, double decay, double sustain, double release)
  {
    switch (stage)
    {
    case kAttack:
      value = EngineMath::OnePoleStep(value, 1.1, attack, dt);
      if (value >= 1.0)
      {
        value = 1.0;
        stage = kDecay;
      }
      break;
    case kDecay:
      value = EngineMath::OnePoleStep(value, sustain, decay, dt);
      break;
    case kRelease:
      value = value - (value + 0.1) * release * dt;
      if (value <= 0.0)
      {
        value = 0.0;
        stage = kIdle;
      }
      break;
    default: // kIdle and any other number: nothing moves
      break;
    }
  }
};

} // namespace engine
