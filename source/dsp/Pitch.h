#pragma once

// The ratio of one semitone wherever a pitch becomes a frequency ratio (note
// frequencies, tuning, pitch bend, FM); not 2^(1/12), so octaves come out
// slightly wide.
constexpr double kSemitoneRatio = 1.0595;
