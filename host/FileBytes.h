#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most the host reads of one input file: far beyond any MIDI file or
// preset meant for a synthesizer, and a clear error for a device such as
// /dev/zero instead of memory running out.
constexpr uint64_t kMaxMidiFileBytes = 64ull << 20;
constexpr uint64_t kMaxPresetFileBytes = 256ull << 20;

// Reads a whole file of at most maxBytes. False with the reason ("No such
// file or directory", "read error", "larger than 64 MiB, ...") in error when
// it cannot be read.
bool ReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error);

// The same for callers that report a failure as it is: HostError "<path>: <reason>".
std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t maxBytes = kMaxPresetFileBytes);

// Writes the file through a ReplacedOnCommit, so a failure leaves what was there.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// An output file that takes the place of what is at its path only once it is
// complete. It is written beside the path under a temporary name and renamed
// over it by Commit(); dropped without Commit() (a failure on the way), the
// temporary file is removed and the path keeps what it had, and so it is when
// an interrupt ends the program (see ListForInterrupt). A path that exists and
// is not a regular file (/dev/null, a FIFO) is written in place.
class ReplacedOnCommit
{
public:
  explicit ReplacedOnCommit(const std::string& path);
  ~ReplacedOnCommit();
  ReplacedOnCommit(const ReplacedOnCommit&) = delete;
  ReplacedOnCommit& operator=(const ReplacedOnCommit&) = delete;

  // The file to write now, created empty.
  const std::string& WritePath() const { return writePath; }
  // Puts the written file in place; throws HostError "<path>: <reason>".
  void Commit();

private:
  std::string path;
  std::string writePath;
  bool pending = false;     // a temporary file exists and is not yet renamed
  int interruptTicket = -1; // the temporary file's place in the interrupt list
};

// Throws HostError when output names the same file as one of inputs (a name
// given twice, a link or another spelling of it), which writing would destroy
// before or while it is read. Inputs that do not exist are passed over.
void RefuseOverwritingInput(const std::string& output, const std::vector<std::string>& inputs);
