#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Parameter.h"
#include "StateChunk.h"

namespace framework
{

// One slot of a bank chunk as UnserializePresets reads it, before anything of
// the plug-in changes.
struct PreparedSlot
{
  std::string name;        // the name the slot takes
  int8_t initialized = -1; // the flag read: 1 or 0, or -1 where it was not there (the slot keeps its own)
  // The parameters, in index order, that the slot's state reached, clamped
  // into their ranges; where the state ends early, the last of them is 0
  // clamped, as UnserializeParams reads a value that is not there.
  std::vector<double> values;
  bool stateComplete = false; // every value was there: state holds them all
  StateChunk state;
};

// A bank chunk read ahead, outside pluginLock: what applying it under the
// lock then does slot by slot, in the order of reading. Only the
// parameters' ranges and defaults are read, which never change once defined.
struct PreparedBank
{
  std::vector<PreparedSlot> slots; // the slots the reading reached, in order
  int64_t endPosition = -1;

  // Reads at most slotCount slots from pos.
  static PreparedBank Read(const StateChunk& chunk, int64_t pos, size_t slotCount,
                           const std::vector<Parameter>& parameters);
};

} // namespace framework
