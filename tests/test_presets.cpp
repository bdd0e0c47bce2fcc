// Program slots, program and bank chunks, and the host's program requests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "IGraphics.h"
#include "Orbisyn.h"
#include "TestSupport.h"
#include "VstAbi.h"
#include "engine/DriftNoise.h"

using namespace framework;

namespace
{

// One program's values as doubles, 304 bytes. A program chunk puts an 8-byte header in front,
// which gives the 312 used below.
constexpr int64_t kStateBytes = 38 * 8;

// Fetches a chunk the way a host does. If the plug-in reports a size of 0 or less, the result
// stays empty.
StateChunk Chunk(Orbisyn& plug, bool bank)
{
  const void* data = nullptr;
  const int64_t size = plug.GetChunkFromHost(bank, &data);
  StateChunk chunk;
  if (size > 0)
    chunk.Assign(data, static_cast<size_t>(size));
  return chunk;
}

bool SetChunk(Orbisyn& plug, bool bank, const StateChunk& chunk)
{
  return plug.SetChunkFromHost(bank, chunk.Data(), chunk.Size());
}

// Writes the values in parameter order with no header, so parameter i sits at byte 8 * i. A slot's
// stored state has the same layout, which lets tests compare the two directly.
StateChunk BareValues(const std::vector<double>& values)
{
  StateChunk chunk;
  for (double v : values)
    chunk.PutDouble(v);
  return chunk;
}

TEST(FactoryPresets, SlotsAfterCreation)
{
  auto plug = test::MakePreparedPlugin();
  EXPECT_EQ(plug->ProgramName(0), "Init");
  EXPECT_EQ(plug->ProgramName(1), "Ferroquin | Ferra Bass");
  EXPECT_EQ(plug->ProgramName(13), "Ferroquin | Watchers");
  EXPECT_EQ(plug->ProgramName(17), "Brisvendel | Horn");
  EXPECT_EQ(plug->ProgramName(23), "Brisvendel | Plng");
  // Slots 0 to 23 hold the factory programs; the remaining 104 share the placeholder name.
  for (int i = 24; i < 128; ++i)
    EXPECT_EQ(plug->ProgramName(i), "Empty");
  EXPECT_EQ(plug->CurrentPresetIndex(), 0);
}

TEST(FactoryPresets, EveryStoredValueLiesInItsRange)
{
  auto plug = test::MakePreparedPlugin();
  for (int slot = 0; slot < 24; ++slot)
  {
    const StateChunk& state = plug->PresetAt(slot)->state;
    // The size is asserted first, because the loop below reads 8 bytes at i * 8 up to the end of
    // the state.
    ASSERT_EQ(state.Size(), kStateBytes);
    for (int i = 0; i < kNumParameters; ++i)
    {
      double v = 0;
      state.GetDouble(v, i * 8);
      const Parameter* p = plug->ParameterAt(i);
      EXPECT_GE(v, p->minimum) << plug->ProgramName(slot) << " " << p->name;
      EXPECT_LE(v, p->maximum) << plug->ProgramName(slot) << " " << p->name;
    }
  }
}

TEST(FactoryPresets, LoadingFerraBass)
{
  auto plug = test::MakePreparedPlugin();
  plug->SetProgramFromHost(1);
  EXPECT_EQ(plug->CurrentPresetIndex(), 1);
  EXPECT_EQ(plug->ParameterAt(kOsc1Coarse)->value, -12);
  EXPECT_EQ(plug->ParameterAt(kFilterEnabled)->value, 1);
  EXPECT_EQ(plug->ParameterAt(kFilterCutoff)->value, 20);
  EXPECT_EQ(plug->ParameterAt(kGlideSpeed)->value, 842.42861);
  EXPECT_EQ(plug->ParameterAt(kVolEnvA)->value, 0.5);
  // The glide speed is turned round for the engine: the stored 842.42861 becomes 1001 - 842.42861
  // = 158.57139, so a higher setting gives a smaller working value.
  EXPECT_EQ(plug->ParamValues()[kGlideSpeed], 1001 - 842.42861);
}

// Leaving a program writes its current values back to its slot, so the edit to 17 has to survive
// the visit to program 3.
TEST(ProgramSlots, EditsStayWithTheirProgram)
{
  auto plug = test::MakePreparedPlugin();
  plug->SetProgramFromHost(17); // "Brisvendel | Horn"
  plug->SetParameterFromHost(kFilterResonance, 0.8);
  // The value is read back rather than worked out from 0.8, since the host's number is normalized
  // and the parameter holds its own units.
  const double edited = plug->ParameterAt(kFilterResonance)->value;
  // If the edit happened to equal the factory value, the checks below would prove nothing.
  ASSERT_NE(edited, 0.386719);
  plug->SetProgramFromHost(3);
  EXPECT_NE(plug->ParameterAt(kFilterResonance)->value, edited);
  plug->SetProgramFromHost(17);
  EXPECT_EQ(plug->ParameterAt(kFilterResonance)->value, edited);
}

TEST(ProgramSlots, AnIndexOutsideTheSlotsStillStoresTheCurrentState)
{
  auto plug = test::MakePreparedPlugin();
  plug->SetParameterFromHost(kMasterVolume, 1.0);
  plug->SetProgramFromHost(200);
  EXPECT_EQ(plug->CurrentPresetIndex(), 0);
  double stored = 0;
  plug->PresetAt(0)->state.GetDouble(stored, kMasterVolume * 8);
  // The host's 1.0 is the top of the volume range, 0.5. Finding it in slot 0 shows that the
  // current values were stored although no program was changed.
  EXPECT_EQ(stored, 0.5);
  // SelectPreset reports failure at both ends: 128 is the first index past the slots, -1 the last
  // one before them.
  EXPECT_FALSE(plug->SelectPreset(128));
  EXPECT_FALSE(plug->SelectPreset(-1));
}

TEST(ProgramSlots, RenameKeepsNamesWithinTheSlotCapacity)
{
  auto plug = test::MakePreparedPlugin();
  plug->SetProgramNameFromHost("My Pad");
  EXPECT_EQ(plug->ProgramName(0), "My Pad");
  // An empty name is ignored and the slot keeps the one it had.
  plug->SetProgramNameFromHost("");
  EXPECT_EQ(plug->ProgramName(0), "My Pad");
  const std::string huge(1000, 'z');
  // A name that is too long is cut to the slot's capacity, not refused.
  plug->SetProgramNameFromHost(huge.c_str());
  EXPECT_EQ(plug->ProgramName(0).size(), PresetSlot::kMaxNameLength);
}

TEST(ProgramChunk, FreshChunkLayout)
{
  auto plug = test::MakePreparedPlugin();
  const StateChunk chunk = Chunk(*plug, false);
  ASSERT_EQ(chunk.Size(), 312);
  // Comparing raw bytes also fixes their order in the chunk, which reading the header back through
  // GetInt32 might not reveal.
  const uint8_t header[8] = {0x74, 0x66, 0x66, 0x70, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(std::memcmp(chunk.Data(), header, 8), 0);
  double cutoff = 0;
  // Values start after the 8-byte header, so parameter i is at 8 + 8 * i.
  chunk.GetDouble(cutoff, 8 + kFilterCutoff * 8);
  EXPECT_EQ(cutoff, 8000.0);
}

TEST(ProgramChunk, RoundTripIntoAnotherInstance)
{
  auto a = test::MakePreparedPlugin();
  a->SetProgramFromHost(14);
  // This edit is made after program 14 was loaded, so the chunk has to carry the current values
  // and not the factory state.
  a->SetParameterFromHost(kOsc1Fine, 0.123);
  const StateChunk chunk = Chunk(*a, false);
  auto b = test::MakePreparedPlugin();
  EXPECT_TRUE(SetChunk(*b, false, chunk));
  for (int i = 0; i < kNumParameters; ++i)
    EXPECT_EQ(b->ParameterAt(i)->value, a->ParameterAt(i)->value) << i;
  // Reading a program chunk also stores the state in the current slot.
  EXPECT_TRUE(b->PresetAt(0)->state == BareValues(
                                           [&]
                                           {
                                             // Lists the first instance's current values in
                                             // parameter order, the layout of a stored state. The
                                             // second instance is on slot 0, so that slot is the
                                             // one overwritten.
                                             std::vector<double> v;
                                             for (int i = 0; i < kNumParameters; ++i)
                                               v.push_back(a->ParameterAt(i)->value);
                                             return v;
                                           }()));
}

TEST(ProgramChunk, BareValuesWithoutTheMagicAreAccepted)
{
  // The same 38 values are accepted by both requests. In the bank case they come without any slot
  // names or flags.
  for (bool bank : {false, true})
  {
    auto plug = test::MakePreparedPlugin();
    std::vector<double> values;
    // The minimums differ from the defaults checked below (cutoff 20 instead of 8000, volume 0
    // instead of 0.25), so a chunk that was ignored would be noticed.
    for (int i = 0; i < kNumParameters; ++i)
      values.push_back(plug->ParameterAt(i)->minimum);
    EXPECT_TRUE(SetChunk(*plug, bank, BareValues(values)));
    EXPECT_EQ(plug->ParameterAt(kFilterCutoff)->value, 20.0);
    EXPECT_EQ(plug->ParameterAt(kMasterVolume)->value, 0.0);
  }
}

TEST(ProgramChunk, OutOfRangeAndNonFiniteValuesAreMadeSafe)
{
  auto plug = test::MakePreparedPlugin();
  std::vector<double> values(kNumParameters, 1e9);
  // NaN and infinity are replaced by the default and not clamped: the volume ends at 0.25, while
  // clamping minus infinity would give 0. Finite values such as -1e9 go to the nearest limit.
  values[kFilterCutoff] = std::numeric_limits<double>::quiet_NaN();
  values[kMasterVolume] = -std::numeric_limits<double>::infinity();
  values[kOscMix] = -1e9;
  EXPECT_TRUE(SetChunk(*plug, false, BareValues(values)));
  EXPECT_EQ(plug->ParameterAt(kOsc1Coarse)->value, 24.0);
  EXPECT_EQ(plug->ParameterAt(kOscMix)->value, 0.0);
  EXPECT_EQ(plug->ParameterAt(kFilterCutoff)->value, 8000.0); // the default
  EXPECT_EQ(plug->ParameterAt(kMasterVolume)->value, 0.25);   // the default
}

TEST(ProgramChunk, ShortChunks)
{
  auto plug = test::MakePreparedPlugin();
  StateChunk chunk;
  IPlugBase::WriteChunkHeader(chunk);
  // Header and five doubles make 48 bytes, so the data ends just where the sixth parameter,
  // kOsc2Coarse, would begin.
  for (int i = 0; i < 5; ++i)
    chunk.PutDouble(plug->ParameterAt(i)->maximum);
  // Five values are taken, the sixth parameter gets 0 clamped into its range,
  // the rest keep their values, and the host is told it failed.
  plug->SetParameterFromHost(kOsc2Coarse, 1.0);
  // The parameters after the fifth are moved to their maximum first. This way a value overwritten
  // with 0 can be told from one left alone.
  plug->SetParameterFromHost(kOsc2Fine, 1.0);
  plug->SetParameterFromHost(kMasterVolume, 1.0);
  EXPECT_FALSE(SetChunk(*plug, false, chunk));
  EXPECT_EQ(plug->ParameterAt(kOsc1Wave)->value, 5.0);
  EXPECT_EQ(plug->ParameterAt(kOsc2Wave)->value, 5.0);
  EXPECT_EQ(plug->ParameterAt(kOsc2Coarse)->value, 0.0);
  EXPECT_EQ(plug->ParameterAt(kOsc2Fine)->value, 1.0);
  EXPECT_EQ(plug->ParameterAt(kMasterVolume)->value, 0.5);
  double stored = 0;
  plug->PresetAt(0)->state.GetDouble(stored, kOsc1Wave * 8);
  EXPECT_EQ(stored, 5.0); // the current slot stores the result

  // Four to seven bytes with the magic: nothing read, all notified, answer 0.
  for (int extra = 0; extra < 4; ++extra)
  {
    StateChunk header;
    header.PutInt32(IPlugBase::kChunkMagic);
    for (int i = 0; i < extra; ++i)
      header.PutByte(0);
    EXPECT_FALSE(SetChunk(*plug, false, header));
    EXPECT_EQ(plug->ParameterAt(kOsc1Wave)->value, 5.0);
  }
  EXPECT_FALSE(plug->SetChunkFromHost(false, nullptr, 312));
  EXPECT_FALSE(plug->SetChunkFromHost(true, chunk.Data(), -1));
}

// The 8-byte header is followed by one record for each slot: a 4-byte name length, the name, a
// flag byte and the state. "Init" takes 4 + 4 + 1 + 304 = 313 bytes. The sum holds only while
// every slot is initialized, as other slots carry no state.
int64_t ExpectedBankSize(Orbisyn& plug)
{
  int64_t size = 8;
  for (int i = 0; i < 128; ++i)
    size += 4 + static_cast<int64_t>(plug.ProgramName(i).size()) + 1 + kStateBytes;
  return size;
}

TEST(BankChunk, FreshSizeAndRoundTrip)
{
  auto a = test::MakePreparedPlugin();
  const StateChunk fresh = Chunk(*a, true);
  EXPECT_EQ(fresh.Size(), ExpectedBankSize(*a));

  a->SetProgramFromHost(5);
  a->SetParameterFromHost(kFilterCutoff, 0.25);
  a->SetProgramNameFromHost("Edited five");
  // Moving on to program 9 stores the edits in slot 5 before the bank is taken.
  a->SetProgramFromHost(9);
  const StateChunk bank = Chunk(*a, true);

  auto b = test::MakePreparedPlugin();
  EXPECT_TRUE(SetChunk(*b, true, bank));
  for (int slot = 0; slot < 128; ++slot)
  {
    EXPECT_EQ(b->ProgramName(slot), a->ProgramName(slot));
    EXPECT_TRUE(b->PresetAt(slot)->state == a->PresetAt(slot)->state) << slot;
  }
  // Written out again, the bank must match byte for byte, although the two instances are on
  // different programs: the bank does not record which one is current.
  EXPECT_TRUE(Chunk(*b, true) == bank);
}

TEST(BankChunk, UninitializedSlotBecomesTheNextUserPreset)
{
  auto plug = test::MakePreparedPlugin();
  StateChunk bank = Chunk(*plug, true);
  // Rebuild the bank with slot 5 marked uninitialized.
  StateChunk edited;
  IPlugBase::WriteChunkHeader(edited);
  int64_t pos = 8;
  for (int slot = 0; slot < 128; ++slot)
  {
    int32_t length = 0;
    // The position is moved past each field as it is read, so the copy stays in step with the
    // source whatever the length of the names.
    pos = bank.GetInt32(length, pos);
    edited.PutInt32(length);
    edited.PutBytes(bank.Data() + pos, static_cast<size_t>(length));
    pos += length;
    uint8_t flag = 0;
    pos = bank.GetByte(flag, pos);
    if (slot == 5)
    {
      // A flag of 0 means that no state follows, so none is written. The source still has one,
      // which must be skipped or every later slot would be read from the wrong place.
      edited.PutByte(0);
      pos += kStateBytes;
      continue;
    }
    edited.PutByte(flag);
    edited.PutBytes(bank.Data() + pos, static_cast<size_t>(kStateBytes));
    pos += kStateBytes;
  }
  ASSERT_TRUE(SetChunk(*plug, true, edited));
  EXPECT_FALSE(plug->PresetAt(5)->initialized);
  plug->SetParameterFromHost(kMasterVolume, 0.2);
  // Selecting the uninitialized slot turns it into a program with a generated name, numbered from
  // 1.
  plug->SetProgramFromHost(5);
  EXPECT_EQ(plug->ProgramName(5), "user preset 1");
  EXPECT_EQ(plug->CurrentPresetIndex(), 5);
  const StateChunk again = Chunk(*plug, true);
  // The slot has a state again, so the formula for fully initialized banks applies once more.
  EXPECT_EQ(again.Size(), ExpectedBankSize(*plug));
}

TEST(BankChunk, BrokenBanksKeepLaterSlotsAndFail)
{
  auto reference = test::MakePreparedPlugin();
  const StateChunk bank = Chunk(*reference, true);
  // Cut inside slot 2's state: slots 0 and 1 are read, slot 2's stored state
  // stays as it was, later slots keep their contents.
  const int64_t slot2 = 8 + (4 + 4 + 1 + kStateBytes) + (4 + 22 + 1 + kStateBytes);
  // The cuts fall ten bytes into slot 2's name, two bytes into its length field, and, past a
  // 28-character name and the flag, 100 bytes into its state.
  for (int64_t cut : {slot2 + 4 + 10, slot2 + 2, slot2 + 4 + 28 + 1 + 100})
  {
    auto plug = test::MakePreparedPlugin();
    // Renaming slot 0 beforehand makes the later "Init" proof that the slot was read from the cut
    // bank.
    plug->SetProgramNameFromHost("Renamed");
    StateChunk shortBank;
    shortBank.Assign(bank.Data(), static_cast<size_t>(cut));
    EXPECT_FALSE(SetChunk(*plug, true, shortBank));
    EXPECT_EQ(plug->ProgramName(0), "Init");
    EXPECT_EQ(plug->ProgramName(1), "Ferroquin | Ferra Bass");
    EXPECT_EQ(plug->ProgramName(3), "Ferroquin | Apex Twin");
    EXPECT_TRUE(plug->PresetAt(2)->state == reference->PresetAt(2)->state);
  }
}

TEST(BankChunk, ANameEndingBeforeTheChunkReadsNoText)
{
  // Slot 1's length points before the chunk's start: no text is read, so the
  // slot takes the name read last (slot 0's). A length that ends inside the
  // chunk reads the empty text.
  const struct
  {
    int32_t length;
    const char* name;
  } cases[] = {{std::numeric_limits<int32_t>::min(), "Alpha"}, {-8, ""}};
  for (const auto& c : cases)
  {
    auto plug = test::MakePreparedPlugin();
    StateChunk chunk;
    IPlugBase::WriteChunkHeader(chunk);
    chunk.PutInt32(5);
    chunk.PutBytes("Alpha", 5);
    // The flag of 0 marks the slot as having no state, so slot 1's record follows at once.
    chunk.PutByte(0);
    chunk.PutInt32(c.length);
    chunk.PutByte(0);
    plug->SetChunkFromHost(true, chunk.Data(), chunk.Size());
    EXPECT_EQ(plug->ProgramName(1), c.name) << c.length;
  }
}

TEST(BankChunk, HugeNameLengthsNeitherWrapNorOverrun)
{
  // The name starts at byte 12, so adding either of the two largest lengths in 32 bits would wrap
  // to a negative position and could pass a simple end check.
  for (int32_t length : {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 3, -8,
                         std::numeric_limits<int32_t>::min()})
  {
    auto plug = test::MakePreparedPlugin();
    StateChunk chunk;
    IPlugBase::WriteChunkHeader(chunk);
    chunk.PutInt32(length);
    chunk.PutBytes("abcd", 4);
    chunk.PutByte(1);
    // The answer is not checked; what counts is that names stay within capacity and every value
    // within its range.
    plug->SetChunkFromHost(true, chunk.Data(), chunk.Size());
    EXPECT_LE(plug->ProgramName(0).size(), PresetSlot::kMaxNameLength);
    for (int i = 0; i < kNumParameters; ++i)
    {
      const Parameter* p = plug->ParameterAt(i);
      // Written as two comparisons that must hold, so a NaN fails as well.
      EXPECT_TRUE(p->value >= p->minimum && p->value <= p->maximum);
    }
  }
}

// The slow way a bank is read, one step at a time through the plug-in's own
// services: each slot reached takes its name, flag and state, and an
// initialized slot's values are loaded and announced one parameter at a time;
// then the current program's values are loaded and announced alike. Handles banks cut inside a
// slot's state, where the value cut off is read as 0.
void LoadBankSlotBySlot(Orbisyn& plug, const StateChunk& bank)
{
  int64_t pos = 8;
  for (int slot = 0; slot < 128 && pos >= 0; ++slot)
  {
    int32_t length = 0;
    pos = bank.GetInt32(length, pos);
    // A failed ASSERT leaves only this function; the calling test goes on and compares what was
    // loaded so far.
    ASSERT_GE(pos, 0);
    plug.PresetAt(slot)->name.assign(reinterpret_cast<const char*>(bank.Data() + pos), static_cast<size_t>(length));
    pos += length;
    uint8_t flag = 0;
    pos = bank.GetByte(flag, pos);
    ASSERT_GE(pos, 0);
    plug.PresetAt(slot)->initialized = flag != 0;
    // An uninitialized slot has no state in the bank, so the position already points to the next
    // slot's record.
    if (flag == 0)
      continue;
    StateChunk state;
    // A negative position marks a read past the end and stops the loop after the value cut off.
    // Parameters after it keep what the slot before had loaded.
    for (int i = 0; i < kNumParameters && pos >= 0; ++i)
    {
      double v = 0.0;
      pos = bank.GetDouble(v, pos);
      plug.ParameterAt(i)->SetClamped(v);
      // The clamped value goes into the stored state, not the number found in the bank.
      state.PutDouble(plug.ParameterAt(i)->value);
    }
    // All parameters are announced, including those a cut bank did not supply.
    for (int i = 0; i < kNumParameters; ++i)
      plug.ParameterChanged(i);
    // A state that was cut is not stored; the slot keeps its old one although the values were
    // loaded and announced.
    if (pos > 0)
      plug.PresetAt(slot)->state = state;
  }
  // The current program selected again, announced the same way.
  const StateChunk& current = plug.PresetAt(plug.CurrentPresetIndex())->state;
  for (int i = 0; i < kNumParameters; ++i)
  {
    double v = 0.0;
    current.GetDouble(v, 8 * i);
    plug.ParameterAt(i)->SetClamped(v);
  }
  // Announcing waits for a loop of its own, so every ParameterChanged call runs with the whole
  // program in place.
  for (int i = 0; i < kNumParameters; ++i)
    plug.ParameterChanged(i);
}

TEST(BankChunk, LoadsAsIfEachSlotWereReadInTurn)
{
  // Programs whose waveforms, tunings, splits and availability differ from
  // slot to slot, so that every announcement leaves its trace (a waveform
  // announced starts a fade from the one before).
  auto source = test::MakePreparedPlugin();
  // Every seventh slot from 0 to 126 is edited. The edits stay with a slot when the next one is
  // selected.
  for (int slot = 0; slot < 128; slot += 7)
  {
    source->SetProgramFromHost(slot);
    source->SetParameterFromHost(kOsc1Wave, (slot % 5) / 4.0);
    // Shifted by 2 against the first oscillator, so the two waveform settings differ within each
    // program. Slot 7 gets 2/4 for the first and 4/4 for the second.
    source->SetParameterFromHost(kOsc2Wave, ((slot + 2) % 5) / 4.0);
    source->SetParameterFromHost(kOsc1Coarse, (slot % 11) / 10.0);
    source->SetParameterFromHost(kOsc1Fine, (slot % 4) / 3.0);
    source->SetParameterFromHost(kOsc2Fine, (slot % 3) / 2.0);
    source->SetParameterFromHost(kOsc1Split, (slot % 4) / 3.0);
    source->SetParameterFromHost(kOscMix, (slot % 3) / 4.0);
    source->SetParameterFromHost(kFilterEnabled, slot % 2);
  }
  const StateChunk bank = Chunk(*source, true);
  // Where slot 9's stored state starts.
  int64_t slot9 = 8;
  for (int slot = 0; slot < 9; ++slot)
  {
    int32_t length = 0;
    bank.GetInt32(length, slot9);
    // Names differ in length, so the offset has to be added up record by record.
    slot9 += 4 + length + 1 + kStateBytes;
  }
  int32_t length9 = 0;
  bank.GetInt32(length9, slot9);
  slot9 += 4 + length9 + 1;

  // Whole, cut inside the last state, cut inside slot 9's state.
  for (const int64_t size : {bank.Size(), bank.Size() - 3, slot9 + 8 * 13 + 5})
  {
    StateChunk cut;
    cut.Assign(bank.Data(), static_cast<size_t>(size));
    // Each plays from the same point of the shared drift sequence.
    std::unique_ptr<Orbisyn> plugs[2];
    std::vector<double> left[2], right[2];
    for (int k = 0; k < 2; ++k)
    {
      plugs[k] = test::MakePreparedPlugin();
      Orbisyn& plug = *plugs[k];
      engine::ResetDriftNoise();
      plug.SetProgramFromHost(7); // one of the programs changed above
      test::SendMidi(plug, 0x90, 60, 100);
      test::SendMidi(plug, 0x90, 67, 90);
      // The notes are already sounding when the bank arrives, so fades and pitch changes caused by
      // the announcements end up in the audio compared below.
      test::Render(plug, 3000);
      // The first instance loads through the host's chunk request, the second through the
      // step-by-step reference. The answer is not looked at, since the cut banks are expected to
      // fail.
      if (k == 0)
        SetChunk(plug, true, cut);
      else
        LoadBankSlotBySlot(plug, cut);
      left[k] = test::Render(plug, 6000, &right[k]);
    }

    for (int slot = 0; slot < 128; ++slot)
    {
      EXPECT_EQ(plugs[0]->ProgramName(slot), plugs[1]->ProgramName(slot)) << size << " " << slot;
      EXPECT_TRUE(plugs[0]->PresetAt(slot)->state == plugs[1]->PresetAt(slot)->state) << size << " " << slot;
    }
    // Which controls are disabled is a further trace of the announcements, one that the slots and
    // the audio would not show.
    for (int i = 0; i < plugs[0]->Editor()->NControls(); ++i)
      EXPECT_EQ(plugs[0]->Editor()->GetControl(i)->IsDisabled(), plugs[1]->Editor()->GetControl(i)->IsDisabled())
          << size << " control " << i;
    // Samples are compared exactly, so even a small difference in the order or number of
    // announcements can show.
    EXPECT_EQ(left[0], left[1]) << size;
    EXPECT_EQ(right[0], right[1]) << size;
  }
}

TEST(ProgramRequests, ThroughTheBinaryInterface)
{
  test::LoadedPlugin plug;
  plug.Prepare();
  char name[64] = {};
  EXPECT_EQ(plug.Dispatch(vst::kEffGetProgramNameIndexed, 128, 0, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(plug.Dispatch(vst::kEffGetProgramNameIndexed, 17, 0, name), 1);
  EXPECT_STREQ(name, "Brisvendel | Horn");
  // Names longer than the interface's 24 bytes are cut for the host only.
  EXPECT_EQ(plug.Dispatch(vst::kEffGetProgramNameIndexed, 5, 0, name), 1);
  // 23 characters remain, leaving the last of the 24 bytes for the terminator.
  EXPECT_STREQ(name, "Ferroquin | Purple is a");
  plug.Dispatch(vst::kEffSetProgram, 0, 17);
  EXPECT_EQ(plug.Dispatch(vst::kEffGetProgram), 17);
  void* data = nullptr;
  EXPECT_EQ(plug.Dispatch(vst::kEffGetChunk, 1, 0, &data), 312);
  ASSERT_NE(data, nullptr);
  // A copy is handed back, so the load does not read from memory that the plug-in itself owns and
  // may rewrite.
  std::vector<uint8_t> copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 312);
  EXPECT_EQ(plug.Dispatch(vst::kEffSetChunk, 1, 312, copy.data()), 1);
  // 100 bytes hold the header, 11 whole values and half of the twelfth, so the request answers 0.
  EXPECT_EQ(plug.Dispatch(vst::kEffSetChunk, 1, 100, copy.data()), 0);
  EXPECT_EQ(plug.Dispatch(vst::kEffSetChunk, 1, 312, nullptr), 0);
}

} // namespace
