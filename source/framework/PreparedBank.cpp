#include "PreparedBank.h"

#include <algorithm>

#include "IPlugBase.h"

namespace framework
{

PreparedBank PreparedBank::Read(const StateChunk& chunk, int64_t pos, size_t slotCount,
                                const std::vector<Parameter>& parameters)
{
  PreparedBank bank;
  bank.slots.reserve(slotCount);
  std::string lastName;
  for (size_t k = 0; k < slotCount && pos >= 0; ++k)
  {
    PreparedSlot& slot = bank.slots.emplace_back();
    int32_t length = 0;
    const int64_t afterLength = chunk.GetInt32(length, pos);
    if (afterLength < 0)
      pos = -1;
    else
    {
      // 64-bit arithmetic: no length can wrap the position.
      const int64_t end = afterLength + static_cast<int64_t>(length);
      if (end >= 0 && end <= chunk.Size())
      {
        lastName.clear();
        if (length > 0)
        {
          const auto* bytes = reinterpret_cast<const char*>(chunk.Data() + afterLength);
          lastName.assign(bytes, std::min<size_t>(static_cast<size_t>(length), PresetSlot::kMaxNameLength));
        }
      }
      pos = end;
    }
    slot.name = lastName;

    uint8_t flag = 0;
    pos = chunk.GetByte(flag, pos);
    if (pos >= 0)
      slot.initialized = flag != 0 ? 1 : 0;

    // A slot whose flag was not there reads no values (the position is
    // already -1), whether or not it is initialized.
    if (slot.initialized != 0)
    {
      // The state is read as UnserializeParams reads it.
      pos = chunk.GetDoubles(pos, parameters.size(),
                             [&](size_t i, double v) { slot.values.push_back(parameters[i].ClampedValue(v)); });
      slot.stateComplete = pos > 0;
      if (slot.stateComplete)
        for (double v : slot.values)
          slot.state.PutDouble(v);
    }
  }
  bank.endPosition = pos;
  return bank;
}

} // namespace framework
