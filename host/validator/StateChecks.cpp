// Programs, parameters and their texts, chunks and state: what a host keeps
// of a plug-in and gives back, and what the plug-in must tell the host.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CheckBodies.h"
#include "Fixtures.h"
#include "ValidatorPlatform.h"

namespace validator
{

namespace
{

// The host's record of what the plug-in told it since a mark.
struct Told
{
  bool updateDisplay = false;
  std::vector<int32_t> automated;
};

// The mark is the host's CallCount from before the change, so calls at that index and later are
// the ones the change may have caused.
Told ToldSince(PluginHost& host, size_t mark)
{
  Told told;
  const std::vector<HostCall> calls = host.Calls();
  for (size_t i = mark; i < calls.size(); ++i)
  {
    if (calls[i].opcode == vst::kHostUpdateDisplay)
      told.updateDisplay = true;
    if (calls[i].opcode == vst::kHostAutomate)
      told.automated.push_back(calls[i].index);
  }
  return told;
}

// After a change the host did not make itself, it must hear of it: either
// through update-display or through automation of every parameter that moved.
void RequireHostTold(PluginHost& host, size_t mark, const std::vector<float>& before, const std::string& what)
{
  // The values are read first and the calls after, so anything the plug-in reports while being
  // read still counts. The list before must come from the same host, as the two are compared index
  // by index.
  const std::vector<float> after = ParameterValues(host);
  const Told told = ToldSince(host, mark);
  // An update-display makes the host read everything again, so it covers any number of moved
  // parameters.
  if (told.updateDisplay)
    return;
  int changed = 0, missed = 0;
  // A parameter counts as moved on any difference, however small. Automation of one that did not
  // move is ignored. If five moved and three of those were automated, two are missed and the
  // message says 3 of 5.
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i])
    {
      ++changed;
      if (std::find(told.automated.begin(), told.automated.end(), static_cast<int32_t>(i)) == told.automated.end())
        ++missed;
    }
  Expect(missed == 0, "after " + what + " the host was told of " + std::to_string(changed - missed) + " of " +
                          std::to_string(changed) + " changed parameters and got no update-display");
}

// Bank and program chunks of random and truncated content, each ending at
// the end of a page whose next page is inaccessible, so that a read past the
// end faults at once.
class GuardPage
{
public:
  // The size is the longest content that Place will be given; a longer one would start before the
  // pages.
  explicit GuardPage(size_t bytes) : pages(bytes) {}

  // A copy of the bytes that ends where the guard page begins.
  const uint8_t* Place(const std::vector<uint8_t>& bytes)
  {
    // The content is pushed against the end instead of starting at a page boundary. A 10-byte
    // chunk starts 10 bytes before End, so reading index 10 already touches the guard page.
    uint8_t* start = pages.End() - bytes.size();
    // An empty vector may hand out a null pointer, which memcpy must not get even for a length of
    // zero. The returned pointer is then End itself, where reading a single byte faults.
    if (!bytes.empty())
      std::memcpy(start, bytes.data(), bytes.size());
    return start;
  }

private:
  validator_platform::GuardedPages pages;
};

} // namespace

// Asks for the name of every program. A missing name is counted for the detail and does not fail
// the check.
std::string ProgramNamesReadable(std::mt19937&)
{
  auto host = Prepared();
  int empty = 0;
  for (int32_t p = 0; p < host->NumPrograms(); ++p)
    empty += host->ProgramNameIndexed(p).empty() ? 1 : 0;
  ReportViolations(*host);
  return std::to_string(host->NumPrograms()) + " programs, " + std::to_string(empty) + " without a name";
}

// Makes five random switches and asks after each which program is current. The draw may repeat a
// program, so a switch to the one already selected is tried too.
std::string RandomProgramSwitches(std::mt19937& rng)
{
  auto host = Prepared();
  if (host->NumPrograms() < 1)
    throw NotApplicable("no programs");
  std::string seen;
  for (int i = 0; i < 5; ++i)
  {
    const int32_t p = Uniform(rng, 0, host->NumPrograms() - 1);
    host->SetProgram(p);
    const int32_t now = host->CurrentProgram();
    Require(now == p,
            "after switching to program " + std::to_string(p) + " the current program is " + std::to_string(now));
    RequireFiniteParameters(*host, "switching to program " + std::to_string(p));
    seen += (i ? ", " : "") + std::to_string(p);
  }
  ReportViolations(*host);
  return "programs " + seen;
}

// Notes the parameters, takes both chunks from those same settings, then restores from each in
// turn and compares with the noted view. Without any chunk the values themselves are set back.
std::string StateComesBack(std::mt19937& rng)
{
  auto host = Prepared();
  RandomiseParameters(*host, rng);
  const ParameterView want = ViewParameters(*host);
  const std::vector<uint8_t> bank = host->GetChunk(true);
  const std::vector<uint8_t> program = host->GetChunk(false);
  std::string how;
  if (!bank.empty())
  {
    // The parameters are moved away before the restore; otherwise a plug-in that ignores the chunk
    // would still show the wanted values and pass.
    RandomiseParameters(*host, rng);
    host->SetChunk(true, bank);
    const std::string diff = ParameterDifference(want, ViewParameters(*host));
    Require(diff.empty(), "from the bank chunk: " + diff);
    how = "bank chunk of " + std::to_string(bank.size()) + " bytes";
  }
  if (!program.empty())
  {
    // Scrambled again, since the bank chunk has just put the wanted values back and would hide a
    // program chunk that does nothing.
    RandomiseParameters(*host, rng);
    host->SetChunk(false, program);
    const std::string diff = ParameterDifference(want, ViewParameters(*host));
    Require(diff.empty(), "from the program chunk: " + diff);
    how += (how.empty() ? "" : ", ") + std::string("program chunk of ") + std::to_string(program.size()) + " bytes";
  }
  // Reached only when both chunks were empty. A plug-in that gives just one of them is judged on
  // that one.
  if (how.empty())
  {
    // No chunks: the host keeps the state as parameter values.
    RandomiseParameters(*host, rng);
    for (size_t i = 0; i < want.params.size(); ++i)
      host->SetParameter(static_cast<int32_t>(i), want.params[i].value);
    const std::string diff = ParameterDifference(want, ViewParameters(*host));
    Require(diff.empty(), "from parameter values: " + diff);
    how = "no chunks; parameter values";
  }
  ReportViolations(*host);
  return "every parameter back, " + how;
}

// Takes the text of a random value, moves the parameter elsewhere, feeds the text back and
// compares the new text with the old, five times for each parameter.
std::string DisplayTextRoundTrips(std::mt19937& rng)
{
  auto host = Prepared();
  int trips = 0, unsupported = 0;
  for (int32_t i = 0; i < host->NumParams(); ++i)
    for (int k = 0; k < 5; ++k)
    {
      host->SetParameter(i, UniformValue(rng));
      const std::string text = host->ParamDisplay(i);
      const float value = host->GetParameter(i);
      // Moved away so that the text has to do the work; a plug-in that reports success but sets
      // nothing is then found out, unless both values show the same text.
      host->SetParameter(i, UniformValue(rng));
      if (host->StringToParameter(i, text) == 0)
      {
        ++unsupported;
        // A refused text leaves the second random value in place, so the value that belongs to the
        // text is put back before going on.
        host->SetParameter(i, value);
        continue;
      }
      const std::string again = host->ParamDisplay(i);
      // Texts are compared, not values, because a display may round: 0.5004 shown as 0.50 may come
      // back as 0.5 and still be right.
      Expect(again == text, "parameter " + std::to_string(i) + ": " + Quote(text) +
                                " through string-to-parameter reads back as " + Quote(again));
      ++trips;
    }
  ReportViolations(*host);
  if (trips == 0)
    throw NotApplicable("string-to-parameter not supported");
  return std::to_string(trips) + " round trips" +
         (unsupported ? ", " + std::to_string(unsupported) + " texts refused" : std::string());
}

std::string HostToldAfterProgramChange(std::mt19937& rng)
{
  auto host = Prepared();
  if (host->NumPrograms() < 2)
    throw NotApplicable("fewer than two programs to switch between");
  for (int i = 0; i < 5; ++i)
  {
    const std::vector<float> before = ParameterValues(*host);
    // Values and mark are both taken before the switch, as the plug-in may call the host from
    // inside SetProgram. If the draw hits the current program and nothing moves, there is nothing
    // to be told of and the round passes.
    const size_t mark = host->CallCount();
    const int32_t p = Uniform(rng, 0, host->NumPrograms() - 1);
    host->SetProgram(p);
    RequireHostTold(*host, mark, before, "switching to program " + std::to_string(p));
  }
  ReportViolations(*host);
  return std::string("five switches");
}

std::string HostToldAfterChunkLoad(std::mt19937& rng)
{
  auto host = Prepared();
  if (!HasChunks(*host))
    throw NotApplicable("no chunks");
  RandomiseParameters(*host, rng);
  const std::vector<uint8_t> bank = host->GetChunk(true);
  const std::vector<uint8_t> program = host->GetChunk(false);
  // Having chunks is no promise that one is returned, so the check applies only if at least one of
  // the two has content.
  if (bank.empty() && program.empty())
    throw NotApplicable("no chunks given");
  for (bool useBank : {true, false})
  {
    const std::vector<uint8_t>& chunk = useBank ? bank : program;
    if (chunk.empty())
      continue;
    // Moves the parameters off the saved state so that loading has something to change. It comes
    // before the mark, so calls made during these host edits are not taken for news of the load.
    RandomiseParameters(*host, rng);
    const std::vector<float> before = ParameterValues(*host);
    const size_t mark = host->CallCount();
    host->SetChunk(useBank, chunk);
    RequireHostTold(*host, mark, before, useBank ? "loading a bank chunk" : "loading a program chunk");
  }
  ReportViolations(*host);
  return std::string("bank and program chunks");
}

// Setting a parameter from text is a change whose value the host does not know beforehand, so it
// is held to the same rule as a program switch. The mark follows the host's own two edits, which
// keeps their calls out of the count.
std::string HostToldAfterStringToParameter(std::mt19937& rng)
{
  auto host = Prepared();
  int tried = 0;
  for (int32_t i = 0; i < host->NumParams(); ++i)
  {
    host->SetParameter(i, UniformValue(rng));
    const std::string text = host->ParamDisplay(i);
    host->SetParameter(i, UniformValue(rng));
    const std::vector<float> before = ParameterValues(*host);
    const size_t mark = host->CallCount();
    if (host->StringToParameter(i, text) == 0)
      continue;
    ++tried;
    RequireHostTold(*host, mark, before, "string-to-parameter on parameter " + std::to_string(i));
  }
  ReportViolations(*host);
  if (tried == 0)
    throw NotApplicable("string-to-parameter not supported");
  return std::string("every parameter");
}

// Loads each chunk into a second instance and asks that one for its chunk, which must match byte
// for byte. Content that varies between saves, such as a counter, would fail here though the
// parameters agree.
std::string RestoredStateByteIdentical(std::mt19937& rng)
{
  auto host = Prepared();
  if (!HasChunks(*host))
    throw NotApplicable("no chunks");
  RandomiseParameters(*host, rng);
  std::string how;
  for (bool bank : {true, false})
  {
    const std::vector<uint8_t> chunk = host->GetChunk(bank);
    if (chunk.empty())
      continue;
    // A new instance for each kind of chunk has never had the random parameters, so what it writes
    // back can come only from the chunk or its own defaults.
    auto other = Prepared();
    other->SetChunk(bank, chunk);
    const std::vector<uint8_t> again = other->GetChunk(bank);
    Expect(again.size() == chunk.size(), std::string(bank ? "bank" : "program") + " chunk of " +
                                             std::to_string(chunk.size()) + " bytes reads back as " +
                                             std::to_string(again.size()));
    // std::mismatch is given no end for the second chunk and relies on the two sizes being equal.
    // The offset reported counts from zero: chunks that first differ in their fifth byte give 4.
    const auto at = std::mismatch(chunk.begin(), chunk.end(), again.begin());
    Expect(at.first == chunk.end(), std::string(bank ? "bank" : "program") + " chunk differs at byte " +
                                        std::to_string(at.first - chunk.begin()));
    how += (how.empty() ? "" : ", ") + std::string(bank ? "bank" : "program") + " chunk";
    ReportViolations(*other);
  }
  ReportViolations(*host);
  if (how.empty())
    throw NotApplicable("no chunks given");
  return how + " in a second instance";
}

// Builds the check for one kind of chunk. The returned body runs after this function has ended, so
// it holds its own copies of bank and kind.
CheckBody ChunksAgainstAGuardPage(bool bank)
{
  const std::string kind = bank ? "bank" : "program";
  return [bank, kind](std::mt19937& rng)
  {
    auto host = Prepared();
    if (!HasChunks(*host))
      throw NotApplicable("no chunks");
    RandomiseParameters(*host, rng);
    const std::vector<uint8_t> valid = host->GetChunk(bank);
    std::vector<std::vector<uint8_t>> cases;
    // Every length up to 80 bytes and a spread beyond, each a
    // prefix of a real chunk; then random bytes, and a real
    // chunk with random bytes past its first 16.
    for (size_t n = 0; n < valid.size(); n += (n < 80 ? 1 : 1 + valid.size() / 97))
      cases.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
    // The spread can step over the length one byte short of whole. For a chunk of 1000 bytes the
    // step past 80 is 11, so the last prefix is 993 bytes and this adds 999. For short chunks it
    // merely repeats a case.
    if (!valid.empty())
      cases.emplace_back(valid.begin(), valid.end() - 1);
    for (int i = 0; i < 60; ++i)
    {
      // Lengths run from nothing to beyond twice the real chunk, 2064 bytes for one of 1000. With
      // no real chunk there are still up to 64 random bytes to try.
      std::vector<uint8_t> bytes(static_cast<size_t>(Uniform(rng, 0, static_cast<int>(2 * valid.size() + 64))));
      for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
      // Every second case keeps the real first 16 bytes, so that a plug-in which checks the start
      // of a chunk reads on into the random part. Cases too short for that stay wholly random.
      if (i % 2 == 1 && valid.size() >= 16 && bytes.size() >= 16)
        std::copy(valid.begin(), valid.begin() + 16, bytes.begin());
      cases.push_back(std::move(bytes));
    }
    size_t largest = 0;
    for (const auto& bytes : cases)
      largest = std::max(largest, bytes.size());
    // One guarded buffer, large enough for the longest case, serves them all; each Place
    // overwrites the one before, so a placed pointer is good only for its own round.
    GuardPage page(largest);
    int accepted = 0;
    for (const auto& bytes : cases)
    {
      const uint8_t* placed = page.Place(bytes);
      // Written before the call, so that the length being tried is already named if the plug-in
      // faults inside it.
      WriteLine("B " + kind + " chunks of random and truncated content against a guard page: " +
                std::to_string(bytes.size()) + " bytes");
      // Dispatched directly, because the plug-in must get the placed pointer itself; SetChunk
      // takes a vector, which does not end at the guard page. Index 0 means bank and 1 program.
      // Refusing a chunk is no fault, so the result is only counted.
      accepted += host->Dispatch(vst::kEffSetChunk, bank ? 0 : 1, static_cast<intptr_t>(bytes.size()),
                                 const_cast<uint8_t*>(placed)) != 0;
      RequireFiniteParameters(*host, "a " + std::to_string(bytes.size()) + "-byte " + kind + " chunk");
    }
    WriteLine("B " + kind + " chunks of random and truncated content against a guard page");
    // After all the chunks the instance must still be able to render a block.
    Audio audio(*host, 512);
    audio.Block(512);
    ReportViolations(*host);
    return std::to_string(cases.size()) + " chunks, " + std::to_string(accepted) + " accepted";
  };
}

} // namespace validator
