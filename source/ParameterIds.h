#pragma once

// The plug-in's parameter identifiers are the engine's parameter numbers: the
// host's automation index, the editor's control binding, the position of a
// value in a preset or state chunk and the engine's working values all use them.
#include "engine/ParameterNumbers.h"

using ParameterId = engine::ParameterId;
using enum engine::ParameterId;
