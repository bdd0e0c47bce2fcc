// MIDI queue and note handling: ordering, growth, voice modes, stealing,
// glide, pitch bend and the ignored messages.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Orbisyn.h"
#include "TestSupport.h"
#include "dsp/EngineMath.h"
#include "engine/MidiQueue.h"
#include "engine/NoteHandling.h"

using namespace engine;

namespace
{

// Seconds per sample at 44100 Hz. Dividing an oscillator's increment by kDt * 440 leaves its ratio
// to the unbent note 69.
constexpr double kDt = 1.0 / 44100.0;

// The last three arguments are cut to one byte each, so a tag passed in data1 must stay below 256
// to be told apart later. The position stays a full int and may be negative.
MidiEvent Message(int position, int status = 0x90, int data1 = 60, int data2 = 100)
{
  MidiEvent m;
  m.position = position;
  m.status = static_cast<uint8_t>(status);
  m.data1 = static_cast<uint8_t>(data1);
  m.data2 = static_cast<uint8_t>(data2);
  return m;
}

// ---- the queue ----

TEST(MidiQueue, StartsWithRoomForOneGrowthStep)
{
  MidiQueue q;
  EXPECT_EQ(q.Capacity(), 1024);
  EXPECT_EQ(q.Pending(), 0);
  EXPECT_EQ(q.NextDue(1 << 30), nullptr);
}

TEST(MidiQueue, OrdersByPositionThenArrival)
{
  MidiQueue q;
  // data1 tags the arrival order.
  for (auto [position, tag] : std::vector<std::pair<int, int>>{{5, 0}, {5, 1}, {2, 2}, {9, 3}, {5, 4}, {-1, 5}, {2, 6}})
    q.Add(Message(position, 0x90, tag));
  // Tags sorted by position: -1 holds tag 5, position 2 holds 2 then 6, position 5 holds 0, 1 and
  // 4, and position 9 holds 3. Equal positions keep their order of arrival, which a note-on and
  // note-off at the same sample depend on.
  const std::vector<int> expected = {5, 2, 6, 0, 1, 4, 3};
  ASSERT_EQ(q.Pending(), 7);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(q.PendingAt(i).data1, expected[i]) << i;
  // Due messages come out one by one; the rest waits.
  std::vector<int> handled;
  // The bound is inclusive: the messages at 5 come out and the one at 9 stays. NextDue only looks
  // at the front message, so without the PopFront the loop would get the same one again and not
  // end.
  while (const MidiEvent* m = q.NextDue(5))
  {
    handled.push_back(m->data1);
    q.PopFront();
  }
  EXPECT_EQ(handled, std::vector<int>(expected.begin(), expected.begin() + 6));
  EXPECT_EQ(q.Pending(), 1);
}

TEST(MidiQueue, GrowsByTheStepAndKeepsEverythingInOrder)
{
  MidiQueue q;
  for (int i = 0; i < 2500; ++i)
  {
    // 7919 shares no factor with 1000, so each run of 1000 messages visits every position from 0
    // to 999 once, in scattered order. Insertions therefore land all over the queue, across both
    // growth steps.
    q.Add(Message((i * 7919) % 1000, 0x90, i % 128));
    // Room is added only when a message finds none: the 1024th (i = 1023) still fits, and i = 1024
    // is the first to see 2048.
    const int expectedCapacity = i < 1024 ? 1024 : i < 2048 ? 2048 : 3072;
    ASSERT_EQ(q.Capacity(), expectedCapacity) << i;
  }
  ASSERT_EQ(q.Pending(), 2500);
  for (int i = 1; i < 2500; ++i)
    ASSERT_LE(q.PendingAt(i - 1).position, q.PendingAt(i).position);
}

TEST(MidiQueue, ReclaimsHandledRoomBeforeGrowing)
{
  MidiQueue q;
  for (int i = 0; i < 1024; ++i)
    q.Add(Message(i));
  for (int i = 0; i < 1000; ++i)
    q.PopFront();
  // The queue's storage is full to its end, but 1000 slots at the front are already handled. The
  // 24 waiting messages (positions 1000 to 1023) move to the start, and the new one becomes the
  // 25th, at index 24.
  q.Add(Message(2000));
  EXPECT_EQ(q.Capacity(), 1024);
  EXPECT_EQ(q.Front(), 0);
  EXPECT_EQ(q.Back(), 25);
  EXPECT_EQ(q.PendingAt(0).position, 1000);
  EXPECT_EQ(q.PendingAt(24).position, 2000);
}

// ---- note frequencies ----

TEST(NoteFrequency, UsesTheRatio10595)
{
  // Twelve steps of 1.0595 make about 2.0008, not 2, so the octave above 440 Hz is near 880.37 Hz
  // and the one below just under 220 Hz. An exactly tempered scale would fail both inequalities.
  EXPECT_EQ(NoteFrequency(69), 440.0);
  EXPECT_EQ(NoteFrequency(81), 440.0 * EngineMath::SemitonePower(12.0));
  EXPECT_GT(NoteFrequency(81), 880.0);
  EXPECT_EQ(NoteFrequency(57), 440.0 * EngineMath::SemitonePower(-12.0));
  EXPECT_LT(NoteFrequency(57), 220.0);
}

// ---- note handling on a plug-in instance ----

class Notes : public ::testing::Test
{
protected:
  // Googletest builds a new fixture object for each test, so every test starts with its own
  // instance, idle voices and no held keys.
  std::unique_ptr<Orbisyn> plug = test::MakePreparedPlugin();

  // The value is stored first because ParameterChanged is given only the id and has to find the
  // new value in place.
  void Set(int id, double value)
  {
    plug->ParameterAt(id)->value = value;
    plug->ParameterChanged(id);
  }
  // Only queues the message; voices and held keys change when a later Render reaches its position.
  // Messages sent at the same position are handled in the order sent.
  void Send(int status, int data1, int data2, int position = 0)
  {
    test::SendMidi(*plug, status, data1, data2, position);
  }
  void Render(int frames) { test::Render(*plug, frames); }
  // Returns a copy, a snapshot of the voice at that moment; call it again after each Render to see
  // new state.
  Voice V(int k) const { return plug->VoiceAt(k); }
  // Velocity is divided by 128, not 127, so even the highest velocity stays just below full level.
  static double Shaped(int velocity) { return EngineMath::PowFiveQuarters(velocity / 128.0); }
};

TEST_F(Notes, AMessageBeyondTheBlockWaitsForItsSample)
{
  // A carried message keeps its position as it was. It is not reduced by the 256 frames already
  // rendered, so it sounds at index 300 of the second block, not at 44.
  Send(0x90, 69, 100, 300);
  std::vector<double> first = test::Render(*plug, 256);
  EXPECT_EQ(plug->PendingMidi().Pending(), 1);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kIdle);
  std::vector<double> second = test::Render(*plug, 512);
  EXPECT_EQ(plug->PendingMidi().Pending(), 0);
  EXPECT_EQ(second[299], 0.0);
  EXPECT_NE(second[300], 0.0);
}

TEST_F(Notes, MessagesPlacedPastEveryBlockStayBounded)
{
  // A host that puts a stray message at the block's length in every block:
  // it is never reached, but must not pile up.
  for (int block = 0; block < 3000; ++block)
  {
    // The note-on at 10 is due in each block. The note-off at 64 is one past the last sample, 63,
    // so it is carried over each time and the voice is not released.
    Send(0x90, 60, 100, 10);
    Send(0x80, 60, 0, 64);
    Render(64);
    ASSERT_LE(plug->PendingMidi().Pending(), MidiQueue::kMaxCarriedOver) << block;
  }
  // The notes that were due still played in their blocks.
  EXPECT_FALSE(V(0).IsReleased());
}

TEST_F(Notes, OverTheCarryLimitTheEarliestPositionsAreKept)
{
  Set(kVoiceMode, kPoly);
  // All positions lie past the 50 frames rendered first, and each is used once, so the positions
  // left show which messages were dropped: the 500 latest.
  const int count = MidiQueue::kMaxCarriedOver + 500;
  for (int i = 0; i < count; ++i)
    Send(0x90, 20 + i % 8, 100, 100 + i);
  Render(50);
  ASSERT_EQ(plug->PendingMidi().Pending(), MidiQueue::kMaxCarriedOver);
  EXPECT_EQ(plug->PendingMidi().PendingAt(0).position, 100);
  EXPECT_EQ(plug->PendingMidi().PendingAt(MidiQueue::kMaxCarriedOver - 1).position,
            100 + MidiQueue::kMaxCarriedOver - 1);
  // A long enough block reaches every kept message.
  Render(4096);
  EXPECT_EQ(plug->PendingMidi().Pending(), 0);
  // Only eight different keys were sent, but poly mode lists every press, so the size counts the
  // messages that were kept and played.
  EXPECT_EQ(plug->HeldNotes().size(), static_cast<size_t>(MidiQueue::kMaxCarriedOver));
}

TEST_F(Notes, ANegativePositionIsDueAtOnce)
{
  Send(0x90, 69, 100, -40);
  std::vector<double> out = test::Render(*plug, 4);
  EXPECT_NE(out[0], 0.0);
}

TEST_F(Notes, VelocityIsShaped)
{
  for (int velocity : {1, 64, 127})
  {
    Send(0x90, 60, velocity);
    Render(1);
    EXPECT_EQ(V(0).velocity, EngineMath::PowFiveQuarters(velocity * 0.0078125)) << velocity;
    // The note-off empties the held keys before the next round. With a key still held, a legato
    // voice would keep the earlier velocity.
    Send(0x80, 60, 0);
    Render(1);
  }
}

TEST_F(Notes, NoteOnWithVelocityZeroIsANoteOff)
{
  // The second instance gets a true note-off where the first gets velocity zero. Both come at
  // sample 100 of 200, so the envelope values agree exactly only if the release began at the same
  // sample. Key 64 stays held to show that only key 60 is let go.
  auto other = test::MakePreparedPlugin();
  for (Orbisyn* p : {plug.get(), other.get()})
  {
    p->ParameterAt(kVoiceMode)->value = kPoly;
    p->ParameterChanged(kVoiceMode);
    test::SendMidi(*p, 0x90, 60, 100, 0);
    test::SendMidi(*p, 0x90, 64, 100, 0);
  }
  test::SendMidi(*plug, 0x90, 60, 0, 100);
  test::SendMidi(*other, 0x80, 60, 0, 100);
  test::Render(*plug, 200);
  test::Render(*other, 200);
  for (int k = 0; k < 2; ++k)
  {
    EXPECT_EQ(plug->VoiceAt(k).volumeEnvelope.stage, other->VoiceAt(k).volumeEnvelope.stage);
    EXPECT_EQ(plug->VoiceAt(k).volumeEnvelope.value, other->VoiceAt(k).volumeEnvelope.value);
  }
  EXPECT_EQ(plug->VoiceAt(0).volumeEnvelope.stage, kRelease);
  EXPECT_EQ(plug->HeldNotes(), std::vector<int32_t>{64});
}

TEST_F(Notes, PolyNinthNoteTakesOverTheQuietestVoice)
{
  Set(kVoiceMode, kPoly);
  Set(kVolEnvV, 1.0); // loudness follows velocity
  Set(kVolEnvS, 0.5); // levels below 1, so that a restart shows in the attack
  // The notes fill voices 0 to 7 in order, so the velocity of 20 makes voice 3 the quietest, the
  // one that must be taken.
  const int velocities[8] = {120, 110, 100, 20, 90, 80, 70, 60};
  for (int k = 0; k < 8; ++k)
    Send(0x90, 60 + k, velocities[k]);
  Render(2000);
  for (int k = 0; k < 8; ++k)
  {
    EXPECT_EQ(V(k).note, 60 + k);
    EXPECT_EQ(V(k).volumeEnvelope.stage, kDecay);
  }
  const double level = V(3).volumeEnvelope.value;
  Send(0x90, 80, 127);
  Render(1);
  EXPECT_EQ(V(3).note, 80);
  EXPECT_EQ(V(3).targetFrequency, NoteFrequency(80));
  EXPECT_EQ(V(3).frequency, NoteFrequency(80)); // jumps, no glide
  EXPECT_EQ(V(3).velocity, Shaped(127));
  EXPECT_EQ(V(3).volumeEnvelope.stage, kAttack);
  EXPECT_GT(V(3).volumeEnvelope.value, level); // restarted from its level, not from 0
  // Taking a voice does not lift its key: 63 stays in the held list beside the new 80.
  EXPECT_EQ(plug->HeldNotes().size(), 9u);
}

TEST_F(Notes, PolyPrefersReleasingVoicesAndTheLowestIndexOnATie)
{
  Set(kVoiceMode, kPoly);
  for (int k = 0; k < 8; ++k)
    Send(0x90, 60 + k, 100);
  Render(2000);
  // Key 65 is let go before 62, at the same sample. Voice 2 being taken therefore shows that the
  // index breaks the tie, not the order of release.
  Send(0x80, 65, 0);
  Send(0x80, 62, 0);
  Render(100);
  Send(0x90, 70, 100);
  Render(1);
  // Both released voices are at the same level after the same release: voice 2 wins.
  EXPECT_EQ(V(2).note, 70);
  EXPECT_EQ(V(5).note, 65);
}

TEST_F(Notes, PolySameKeyTwiceTakesTwoVoicesAndOneNoteOffReleasesBoth)
{
  Set(kVoiceMode, kPoly);
  Send(0x90, 60, 100);
  Send(0x90, 60, 100);
  Render(10);
  EXPECT_EQ(V(0).note, 60);
  EXPECT_EQ(V(1).note, 60);
  EXPECT_EQ(plug->HeldNotes(), (std::vector<int32_t>{60, 60}));
  Send(0x80, 60, 0);
  Render(1);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kRelease);
  EXPECT_EQ(V(1).volumeEnvelope.stage, kRelease);
  EXPECT_TRUE(plug->HeldNotes().empty());
}

TEST_F(Notes, MonoRestartsAndGlidesAndGlidesBack)
{
  Set(kVoiceMode, kMono);
  Set(kVolEnvS, 0.5);    // below 1, so that a restart shows as an attack
  // A higher setting glides more slowly: 900 works as 101 per second, while the 999 used in the
  // next test works as 2.
  Set(kGlideSpeed, 900); // working rate 101 per second
  Send(0x90, 60, 100);
  Render(4410);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kDecay);
  Send(0x90, 64, 50);
  Render(1);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kAttack); // restarted
  EXPECT_EQ(V(0).velocity, Shaped(50));
  EXPECT_EQ(V(0).targetFrequency, NoteFrequency(64));
  EXPECT_LT(V(0).frequency, NoteFrequency(61)); // gliding, not jumped
  Render(44100);
  EXPECT_NEAR(V(0).frequency, NoteFrequency(64), 1e-6);
  // Key 60 is still held beneath 64, so letting go of 64 sends the voice back to it. The voice
  // glides and keeps its envelope running, unlike the new press above.
  Send(0x80, 64, 0);
  Render(1);
  EXPECT_EQ(V(0).note, 60);
  EXPECT_EQ(V(0).targetFrequency, NoteFrequency(60));
  EXPECT_EQ(V(0).volumeEnvelope.stage, kDecay); // no restart
  EXPECT_GT(V(0).frequency, NoteFrequency(63));
  Send(0x80, 60, 0);
  Render(1);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kRelease);
}

TEST_F(Notes, MonoGlidesFromWhereTheIdleVoiceStopped)
{
  Set(kVoiceMode, kMono);
  Set(kGlideSpeed, 999); // working rate 2: slow
  Send(0x90, 81, 100);   // from 440 Hz toward 880
  Render(441);
  Send(0x80, 81, 0);
  Render(44100);
  // The frozen pitch can be tested only once the voice has fully stopped, with its envelope idle
  // and its filter state at zero; hence the full second rendered after the note-off.
  ASSERT_EQ(V(0).volumeEnvelope.stage, kIdle);
  ASSERT_EQ(V(0).filterLow, 0.0);
  const double stopped = V(0).frequency;
  EXPECT_GT(stopped, 440.0);
  EXPECT_LT(stopped, 880.0);
  Render(1000);
  EXPECT_EQ(V(0).frequency, stopped); // an idle voice does not glide
  Send(0x90, 45, 100);
  Render(1);
  EXPECT_LT(V(0).frequency, stopped);
  // Note 45 lies near 110 Hz. Still being above 210 Hz after one sample shows that the glide
  // starts from the stopped pitch rather than jumping.
  EXPECT_GT(V(0).frequency, NoteFrequency(45) + 100.0);
}

TEST_F(Notes, LegatoGlidesOnlyWhileAnotherKeyIsHeld)
{
  Set(kVoiceMode, kLegato);
  Set(kVolEnvS, 0.5);
  Set(kGlideSpeed, 900);
  Send(0x90, 60, 100);
  Render(1);
  EXPECT_EQ(V(0).frequency, NoteFrequency(60)); // the first note at its own pitch
  EXPECT_EQ(V(0).volumeEnvelope.stage, kAttack);
  Render(4410);
  Send(0x90, 67, 30);
  Render(1);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kDecay); // no restart
  EXPECT_EQ(V(0).velocity, Shaped(100));        // the first note's velocity
  EXPECT_EQ(V(0).targetFrequency, NoteFrequency(67));
  EXPECT_LT(V(0).frequency, NoteFrequency(61));
  // Both keys go up, so none is held when 72 arrives. The voice is still in its release, yet 72
  // counts as a first note: it restarts the envelope, takes its own velocity and does not glide.
  Send(0x80, 67, 0);
  Send(0x80, 60, 0);
  Render(1);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kRelease);
  Send(0x90, 72, 80);
  Render(1);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kAttack);
  EXPECT_EQ(V(0).velocity, Shaped(80));
  EXPECT_EQ(V(0).frequency, NoteFrequency(72)); // its own pitch at once
}

TEST_F(Notes, NoteOffForAKeyNotHeldReleasesTheMonoVoiceAgain)
{
  Set(kVoiceMode, kLegato);
  Send(0x90, 60, 100);
  Render(1000);
  // Releasing a key that was not pressed leaves the voice alone as long as another key is held.
  // The second note-off for 60 below meets an empty list, and the voice simply stays in release.
  Send(0x80, 61, 0);
  Render(1);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kDecay); // 60 is still held
  Send(0x80, 60, 0);
  Send(0x80, 60, 0);
  Render(1);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kRelease);
  EXPECT_TRUE(plug->HeldNotes().empty());
}

// The bend is (data2 * 128 + data1 - 8192) / 4096 semitones. For 0 and 96 that is (12288 - 8192) /
// 4096 = 1; for 127 and 127 it is 8191 / 4096, just short of 2, while 0 and 0 reach -2 exactly.
struct BendCase
{
  int data1, data2;
  double factor;
};

// Notes already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PitchBendFactor : public Notes, public ::testing::WithParamInterface<BendCase>
{
};

TEST_P(PitchBendFactor, ReachesEveryVoiceInEveryState)
{
  // No note has been played, so all eight voices are idle here and must still take the bend, ready
  // for the notes that come later.
  Send(0xE3, GetParam().data1, GetParam().data2);
  Render(1);
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(V(k).pitchBend, GetParam().factor) << k;
}

INSTANTIATE_TEST_SUITE_P(Bends, PitchBendFactor,
                         ::testing::Values(BendCase{0, 64, 1.0}, BendCase{0, 0, EngineMath::SemitonePower(-2.0)},
                                           BendCase{127, 127, EngineMath::SemitonePower(8191.0 / 4096.0)},
                                           BendCase{0, 96, EngineMath::SemitonePower(1.0)}),
                         [](const ::testing::TestParamInfo<BendCase>& info) {
                           return "Lsb" + std::to_string(info.param.data1) + "Msb" + std::to_string(info.param.data2);
                         });

TEST_F(Notes, ANoteAfterABendSoundsBent)
{
  // The bend of 127 * 128 - 8192 = 8064 gives 8064 / 4096 = 126 / 64 semitones, the exponent
  // expected below.
  Send(0xE0, 0, 127);
  Send(0x90, 69, 100, 10);
  Render(20);
  EXPECT_NEAR(V(0).osc1.increment / (kDt * 440.0), std::pow(1.0595, 126.0 / 64.0), 2e-3);
}

TEST_F(Notes, AllNotesOffReleasesEveryVoiceAndKeepsTheHeldKeys)
{
  Set(kVoiceMode, kPoly);
  Send(0x90, 60, 100);
  Send(0x90, 64, 100);
  Render(10);
  Send(0xB5, 123, 0); // any channel
  Render(1);
  for (int k = 0; k < 8; ++k)
    EXPECT_TRUE(V(k).IsReleased()) << k;
  // The keys stay listed although their voices are released, because no note-off has come for
  // them.
  EXPECT_EQ(plug->HeldNotes(), (std::vector<int32_t>{60, 64}));
}

TEST_F(Notes, OtherMessagesChangeNothing)
{
  Set(kVoiceMode, kPoly);
  Send(0x90, 60, 100);
  Render(10);
  // Controllers, key and channel pressure, program changes, system messages and bytes below 0x80
  // that are no status at all. They must still be taken off the queue, or they would be carried
  // from block to block.
  const std::vector<std::array<int, 3>> ignored = {{0xB0, 64, 127}, {0xB0, 1, 127}, {0xBF, 120, 0}, {0xA0, 60, 50},
                                                   {0xC0, 5, 0},    {0xD0, 90, 0},  {0xF8, 0, 0},   {0xFF, 60, 0},
                                                   {0x40, 60, 0},   {0x00, 0, 0}};
  for (const auto& m : ignored)
    Send(m[0], m[1], m[2]);
  Render(1);
  EXPECT_EQ(plug->PendingMidi().Pending(), 0);
  EXPECT_EQ(V(0).volumeEnvelope.stage, kAttack);
  EXPECT_EQ(V(1).volumeEnvelope.stage, kIdle);
  EXPECT_EQ(V(0).pitchBend, 1.0);
  EXPECT_EQ(plug->HeldNotes(), std::vector<int32_t>{60});
}

TEST_F(Notes, NotesOnEveryChannelPlay)
{
  Set(kVoiceMode, kPoly);
  // Channels 0, 5, 10 and 15, with the channel in the low four bits of the status, play keys 50,
  // 55, 60 and 65 on voices 0 to 3.
  for (int channel = 0; channel < 16; channel += 5)
    Send(0x90 | channel, 50 + channel, 100);
  Render(1);
  EXPECT_EQ(plug->HeldNotes(), (std::vector<int32_t>{50, 55, 60, 65}));
  EXPECT_EQ(V(3).note, 65);
}

TEST_F(Notes, DataBytesFromTheHostKeepSevenBits)
{
  // A host that leaves the top bit set in the data bytes still plays
  // note 69 at velocity 100, not note 197.
  Set(kVoiceMode, kPoly);
  vst::VstMidiEvent event{};
  event.type = vst::kEventTypeMidi;
  event.byteSize = sizeof event;
  event.midiData[0] = static_cast<char>(0x90);
  // 0x80 | 69 is 197; keeping the low seven bits gives 69 again.
  event.midiData[1] = static_cast<char>(0x80 | 69);
  event.midiData[2] = static_cast<char>(0x80 | 100);
  vst::VstEventsOf<1> list;
  list.header.numEvents = 1;
  list.events[0] = reinterpret_cast<vst::VstEvent*>(&event);
  vst::AEffect* effect = plug->Effect();
  effect->dispatcher(effect, vst::kEffProcessEvents, 0, 0, &list.header, 0.0f);
  Render(1);
  EXPECT_EQ(plug->HeldNotes(), (std::vector<int32_t>{69}));
  EXPECT_EQ(V(0).note, 69);
  EXPECT_EQ(V(0).velocity, Shaped(100));
}

TEST_F(Notes, EveryEventOfALongListFromTheHostArrives)
{
  // The host's list is as long as it says, far past any declared array.
  Set(kVoiceMode, kPoly);
  constexpr int kCount = 40;
  vst::VstMidiEvent events[kCount] = {};
  vst::VstEventsOf<kCount + 1> list;
  // The count includes the empty last slot, so the reader has to test each pointer rather than
  // rely on the count alone.
  list.header.numEvents = kCount + 1;
  for (int i = 0; i < kCount; ++i)
  {
    events[i].type = vst::kEventTypeMidi;
    events[i].byteSize = sizeof events[i];
    events[i].deltaFrames = i;
    events[i].midiData[0] = static_cast<char>(0x90);
    events[i].midiData[1] = static_cast<char>(20 + i);
    events[i].midiData[2] = 100;
    list.events[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
  }
  list.events[kCount] = nullptr; // a hole in the list is passed over
  vst::AEffect* effect = plug->Effect();
  EXPECT_EQ(effect->dispatcher(effect, vst::kEffProcessEvents, 0, 0, &list.header, 0.0f), 1);
  // Nothing has been rendered yet, so every accepted event is still waiting, in order of its
  // deltaFrames.
  ASSERT_EQ(plug->PendingMidi().Pending(), kCount);
  for (int i = 0; i < kCount; ++i)
    EXPECT_EQ(plug->PendingMidi().PendingAt(i).data1, 20 + i) << i;
}

TEST_F(Notes, ManyHeldNotesBeyondTheReserveAreKept)
{
  Set(kVoiceMode, kPoly);
  for (int i = 0; i < 600; ++i)
    Send(0x90, i % 128, 100, i);
  Render(600);
  EXPECT_EQ(plug->HeldNotes().size(), 600u);
  Send(0x80, 5, 0);
  Render(1);
  // Key 5 was pressed at i = 5, 133, 261, 389 and 517, and one note-off removes all five entries.
  EXPECT_EQ(plug->HeldNotes().size(), 600u - 5u);
}

TEST_F(Notes, RepeatedKeysKeepTheListBoundedAndTheMonoVoiceRight)
{
  // Keys pressed again and again without their note-offs, as a sloppy
  // sequencer sends them. The voice must follow exactly what an unbounded
  // list of held keys says, and the list must stay bounded.
  for (int mode : {kMono, kLegato})
  {
    Set(kVoiceMode, mode);
    Send(0xB0, 123, 0);
    // All-notes-off releases the voices but keeps the held keys, so the model starts from the
    // plug-in's own list; the second mode may begin with keys left by the first.
    std::vector<int32_t> model(plug->HeldNotes());
    // A fixed seed gives the same key sequence on each run, so a failing step can be reproduced.
    uint32_t random = 12345;
    for (int step = 0; step < 40000; ++step)
    {
      // Unsigned overflow wraps, as this generator needs. The key is taken from the upper bits
      // because the lowest bits of such a generator repeat after short periods.
      random = random * 1664525u + 1013904223u;
      const int key = 60 + static_cast<int>((random >> 16) % 6);
      const bool off = (random >> 8) % 512 == 0; // note-offs are rare, so repeats pile up
      Send(off ? 0x80 : 0x90, key, 100);
      Render(1);
      if (off)
      {
        // A note-off lifts every press of its key, so the voice falls back to the latest press of
        // another key, not to an older press of the same one.
        std::erase(model, key);
        if (model.empty())
          ASSERT_TRUE(V(0).IsReleased()) << step;
        else
          ASSERT_EQ(V(0).note, model.back()) << step;
      }
      else
      {
        // The model keeps repeats without limit, several hundred between note-offs on average,
        // while the plug-in must shorten its list without changing which key comes next.
        model.push_back(key);
        ASSERT_EQ(V(0).note, key) << step;
      }
      ASSERT_LE(plug->HeldNotes().size(), static_cast<size_t>(Engine::kHeldNotesLimit)) << step;
      // Whether the list is empty decides between release and falling back, and in legato mode
      // whether the next note restarts, so shortening it must not lose the last entry of a held
      // key.
      ASSERT_EQ(plug->HeldNotes().empty(), model.empty()) << step;
    }
  }
}

} // namespace
