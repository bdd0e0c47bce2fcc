/*
 * Turns programs, banks and opaque chunks into .fxp and .fxb bytes, and parses such bytes back.
 * Writing appends big-endian fields to a buffer and fills in each size field once the record is
 * complete. Parsing branches on the kind in the third field and compares identity, counts and
 * sizes with the plug-in before it builds a result. A parameter bank embeds complete program
 * records, so the same record writer and parser serve both single files and banks.
 */
#include "PresetFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VstAbi.h"

namespace
{

constexpr int32_t kChunkMagic = vst::FourCC('C', 'c', 'n', 'K');
constexpr int32_t kProgramMagic = vst::FourCC('F', 'x', 'C', 'k');
constexpr int32_t kBankMagic = vst::FourCC('F', 'x', 'B', 'k');
constexpr int32_t kProgramChunkMagic = vst::FourCC('F', 'P', 'C', 'h');
constexpr int32_t kBankChunkMagic = vst::FourCC('F', 'B', 'C', 'h');

class Writer
{
public:
  // Shifting fixes the byte order whatever the machine's own is: 258 becomes 00 00 01 02.
  void Int(int32_t v)
  {
    const auto u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    bytes.insert(bytes.end(), b, b + 4);
  }
  // Stores the IEEE bit pattern through the integer path, so 1.0f becomes 3F 80 00 00; memcpy
  // reads the bits without breaking the aliasing rules.
  void Float(float f)
  {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Int(static_cast<int32_t>(u));
  }
  void Name(const std::string& name)
  {
    // Always terminated: readers copy this field as a C string.
    uint8_t field[kFxNameBytes] = {};
    // The limit leaves the last byte zero: a name of 30 bytes keeps its first 27.
    std::memcpy(field, name.data(), std::min(name.size(), kFxNameBytes - 1));
    bytes.insert(bytes.end(), field, field + kFxNameBytes);
  }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  // The size field counts the bytes after itself.
  void PatchSize(size_t at)
  {
    // Call this when the record's last byte has been appended, because the end of the buffer is
    // taken as the end of the record. A program with 2 parameters has 56 + 8 = 64 bytes; with its
    // size field at 4 the value is 64 - 4 - 4 = 56.
    const auto n = static_cast<uint32_t>(bytes.size() - at - 4);
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
  }
  size_t Size() const { return bytes.size(); }
  std::vector<uint8_t> bytes;
};

// 'CcnK', a size patched in later, the kind, format version 1, the plug-in's
// ID and version, and the program or parameter count.
void WriteRecordHeader(Writer& w, int32_t fxMagic, const FxIdentity& id, int32_t count)
{
  w.Int(kChunkMagic);
  w.Int(0);
  w.Int(fxMagic);
  w.Int(1);
  w.Int(id.uniqueId);
  w.Int(id.version);
  w.Int(count);
}

void WriteProgramRecord(Writer& w, const FxIdentity& id, const FxProgram& program)
{
  // The record may begin in the middle of a bank, so its size field is found relative to this
  // offset.
  const size_t start = w.Size();
  WriteRecordHeader(w, kProgramMagic, id, static_cast<int32_t>(program.params.size()));
  w.Name(program.name);
  for (float v : program.params)
    w.Float(v);
  w.PatchSize(start + 4);
}

[[noreturn]] void Fail(const std::string& message)
{
  throw PresetFileError(message);
}

// Reads big-endian fields. The parser checks sizes before it reads, with
// messages that name the field; the cursor checks every read again, so that
// a check missed there is a refused file and never a read past the bytes.
class Cursor
{
public:
  // Keeps a reference to the bytes, not a copy: the vector must outlive the cursor.
  Cursor(const std::vector<uint8_t>& bytes, size_t offset) : bytes(bytes), pos(offset) {}
  int32_t Int()
  {
    Need(4);
    const uint32_t u = (uint32_t(bytes[pos]) << 24) | (uint32_t(bytes[pos + 1]) << 16) |
                       (uint32_t(bytes[pos + 2]) << 8) | uint32_t(bytes[pos + 3]);
    pos += 4;
    return static_cast<int32_t>(u);
  }
  float Float()
  {
    const auto u = static_cast<uint32_t>(Int());
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  std::string Name()
  {
    Need(kFxNameBytes);
    const char* p = reinterpret_cast<const char*>(bytes.data() + pos);
    // The field holds a C string: the name and at least one NUL after it.
    const size_t length = strnlen(p, kFxNameBytes);
    if (length == kFxNameBytes)
      throw PresetFileError("malformed program name: " + std::to_string(kFxNameBytes) + " bytes without a NUL");
    // The full field is consumed however short the name is, which keeps the next read aligned with
    // the layout.
    pos += kFxNameBytes;
    return std::string(p, length);
  }
  void Skip(size_t n)
  {
    Need(n);
    pos += n;
  }
  size_t Position() const { return pos; }

private:
  void Need(size_t n) const
  {
    // The first test keeps the unsigned subtraction from wrapping, and subtracting instead of
    // computing pos + n leaves no sum that could overflow for a large n.
    if (pos > bytes.size() || bytes.size() - pos < n)
      Fail("truncated preset file");
  }

  const std::vector<uint8_t>& bytes;
  size_t pos;
};

void CheckPlugin(int32_t fileId, const FxIdentity& plugin)
{
  if (fileId != plugin.uniqueId)
    Fail("the preset is for plug-in ID " + FourCharacters(fileId) + ", this plug-in is " +
         FourCharacters(plugin.uniqueId));
}

// The identity fields of a program record whose 56 header bytes are present,
// checked before its size so that a file for another plug-in says so.
void CheckProgramHeader(const std::vector<uint8_t>& bytes, size_t offset, const FxIdentity& plugin,
                        const std::string& where)
{
  // Skips the magic, size, kind and version fields, four bytes each, to reach the plug-in ID.
  Cursor c(bytes, offset + 16);
  CheckPlugin(c.Int(), plugin);
  c.Int();
  const int32_t numParams = c.Int();
  if (numParams != plugin.numParams)
    Fail(where + "holds " + std::to_string(numParams) + " parameters, the plug-in has " +
         std::to_string(plugin.numParams));
}

// One 'FxCk' record at offset, inside a file or a bank; 'where' prefixes errors.
FxProgram ParseProgramRecord(const std::vector<uint8_t>& bytes, size_t offset, size_t recordSize,
                             const FxIdentity& plugin, const std::string& where)
{
  // The caller has checked that recordSize bytes are there, and recordSize is
  // the size of a program of the plug-in's parameter count.
  Cursor c(bytes, offset);
  if (c.Int() != kChunkMagic)
    Fail(where + "no CcnK header");
  const int64_t byteSize = c.Int();
  if (c.Int() != kProgramMagic)
    Fail(where + "not a parameter program (FxCk)");
  const int32_t version = c.Int();
  if (version < 1)
    Fail(where + "unknown format version " + std::to_string(version));
  CheckProgramHeader(bytes, offset, plugin, where);
  c.Skip(12); // the ID and count just checked, and the plug-in version that wrote it (any is accepted)
  // The field leaves out the magic and itself, 8 bytes together: a record of 64 bytes must say 56.
  if (byteSize != static_cast<int64_t>(recordSize) - 8)
    Fail(where + "size field " + std::to_string(byteSize) + " does not match " + std::to_string(recordSize - 8));
  FxProgram program;
  program.name = c.Name();
  program.params.reserve(static_cast<size_t>(plugin.numParams));
  for (int32_t i = 0; i < plugin.numParams; ++i)
  {
    const float v = c.Float();
    // The finite test is needed for NaN, which compares false with both bounds and would otherwise
    // pass.
    if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
      Fail(where + "parameter " + std::to_string(i) + " is not a normalized value");
    program.params.push_back(v);
  }
  return program;
}

} // namespace

std::string FourCharacters(int32_t id)
{
  const auto u = static_cast<uint32_t>(id);
  std::string s = "'";
  for (int shift = 24; shift >= 0; shift -= 8)
  {
    const char ch = static_cast<char>((u >> shift) & 0xFF);
    // Works for signed and unsigned char: a byte of 0x80 or more is either negative or above 0x7E.
    // A single unprintable byte turns the whole result into the number, so 0x41424344 gives 'ABCD'
    // in quotes and 1 gives 1.
    if (ch < 0x20 || ch > 0x7E)
      return std::to_string(id);
    s += ch;
  }
  return s + "'";
}

std::vector<uint8_t> WriteFxp(const FxIdentity& id, const FxProgram& program)
{
  Writer w;
  WriteProgramRecord(w, id, program);
  return w.bytes;
}

std::vector<uint8_t> WriteFxb(const FxIdentity& id, const std::vector<FxProgram>& programs)
{
  Writer w;
  WriteRecordHeader(w, kBankMagic, id, static_cast<int32_t>(programs.size()));
  w.Zeros(4 + 124); // currentProgram (unused in version 1) and the reserved bytes
  for (const FxProgram& p : programs)
    WriteProgramRecord(w, id, p);
  // Comes after the last program, since the bank's size covers the embedded records too. Two
  // programs of 2 parameters make 156 + 2 * 64 = 284 bytes and a size field of 276.
  w.PatchSize(4);
  return w.bytes;
}

std::vector<uint8_t> WriteFxpChunk(const FxIdentity& id, const std::string& name, const std::vector<uint8_t>& chunk)
{
  Writer w;
  WriteRecordHeader(w, kProgramChunkMagic, id, id.numParams);
  w.Name(name);
  // The chunk's own length stands between the header and the data. A chunk of 10 bytes gives 56 +
  // 4 + 10 = 70 bytes, so the outer size field becomes 62.
  w.Int(static_cast<int32_t>(chunk.size()));
  w.Bytes(chunk);
  w.PatchSize(4);
  return w.bytes;
}

std::vector<uint8_t> WriteFxbChunk(const FxIdentity& id, const std::vector<uint8_t>& chunk)
{
  Writer w;
  // For a bank the count field carries programs, where the program chunk above carries parameters.
  WriteRecordHeader(w, kBankChunkMagic, id, id.numPrograms);
  w.Zeros(4 + 124);
  w.Int(static_cast<int32_t>(chunk.size()));
  w.Bytes(chunk);
  w.PatchSize(4);
  return w.bytes;
}

PresetFile ParsePresetFile(const std::vector<uint8_t>& bytes, const FxIdentity& plugin)
{
  const size_t size = bytes.size();
  // Twelve bytes cover the magic, size and kind, the fields read before the kind decides how long
  // the header must be.
  if (size < 12)
    Fail("too short for a preset file");
  Cursor c(bytes, 0);
  if (c.Int() != kChunkMagic)
    Fail("not a preset file (no CcnK header)");
  const int64_t byteSize = c.Int();
  // The sum is 64-bit, so a size field near the int32_t maximum cannot overflow; one with its top
  // bit set reads as negative and fails to match.
  if (byteSize + 8 != static_cast<int64_t>(size))
    Fail("size field " + std::to_string(byteSize) + " does not match the file size " + std::to_string(size));
  const int32_t fxMagic = c.Int();

  PresetFile file;
  const bool isProgram = fxMagic == kProgramMagic || fxMagic == kProgramChunkMagic;
  const bool isBank = fxMagic == kBankMagic || fxMagic == kBankChunkMagic;
  if (!isProgram && !isBank)
    Fail("unknown preset kind " + FourCharacters(fxMagic));
  const size_t headerBytes = isProgram ? kFxpHeaderBytes : kFxbHeaderBytes;
  if (size < headerBytes)
    Fail("truncated preset header");

  // The one valid length of a parameter program for this plug-in: with 2 parameters, 56 + 4 * 2 =
  // 64. Banks use it as the distance between records.
  const int64_t recordSize = static_cast<int64_t>(kFxpHeaderBytes) + 4 * static_cast<int64_t>(plugin.numParams);
  if (fxMagic == kProgramMagic)
  {
    file.kind = PresetFile::Kind::kProgram;
    CheckProgramHeader(bytes, 0, plugin, "");
    if (static_cast<int64_t>(size) != recordSize)
      Fail("a program of " + std::to_string(plugin.numParams) + " parameters is " + std::to_string(recordSize) +
           " bytes, the file has " + std::to_string(size));
    file.programs.push_back(ParseProgramRecord(bytes, 0, size, plugin, ""));
    return file;
  }

  // The cursor still stands at offset 12. The parameter program above was handled with cursors of
  // its own, and the remaining three kinds share these next fields.
  const int32_t version = c.Int();
  if (version < 1 || version > 2)
    Fail("unknown format version " + std::to_string(version));
  CheckPlugin(c.Int(), plugin);
  c.Int(); // plug-in version

  if (fxMagic == kProgramChunkMagic)
  {
    file.kind = PresetFile::Kind::kProgramChunk;
    c.Int(); // numParams: the chunk stands for them
    FxProgram program;
    program.name = c.Name();
    if (size < kFxpHeaderBytes + 4)
      Fail("truncated chunk size");
    const int64_t chunkSize = c.Int();
    // The chunk must fill the rest of the file exactly: in a file of 70 bytes the size has to be
    // 70 - 56 - 4 = 10. Zero is accepted when nothing follows.
    if (chunkSize < 0 || chunkSize != static_cast<int64_t>(size) - static_cast<int64_t>(kFxpHeaderBytes) - 4)
      Fail("chunk size " + std::to_string(chunkSize) + " does not match the file");
    file.programs.push_back(program);
    file.chunk.assign(bytes.begin() + static_cast<std::ptrdiff_t>(c.Position()), bytes.end());
    return file;
  }

  const int32_t numPrograms = c.Int();
  // Read in both versions to bring the cursor to offset 156 after the skip, but the value counts
  // from version 2 on.
  const int32_t currentProgram = c.Int();
  c.Skip(124);
  // A bank may hold fewer programs than the plug-in, but not more and not none. This applies to
  // chunk banks too.
  if (numPrograms < 1 || numPrograms > plugin.numPrograms)
    Fail("holds " + std::to_string(numPrograms) + " programs, the plug-in has " + std::to_string(plugin.numPrograms));
  if (version >= 2)
  {
    // Tested against the file's own count. As that count is no larger than the plug-in's, an
    // accepted index is valid for the plug-in as well.
    if (currentProgram < 0 || currentProgram >= numPrograms)
      Fail("current program " + std::to_string(currentProgram) + " is outside the bank");
    file.currentProgram = currentProgram;
  }

  if (fxMagic == kBankChunkMagic)
  {
    file.kind = PresetFile::Kind::kBankChunk;
    if (size < kFxbHeaderBytes + 4)
      Fail("truncated chunk size");
    const int64_t chunkSize = c.Int();
    if (chunkSize < 0 || chunkSize != static_cast<int64_t>(size) - static_cast<int64_t>(kFxbHeaderBytes) - 4)
      Fail("chunk size " + std::to_string(chunkSize) + " does not match the file");
    file.chunk.assign(bytes.begin() + static_cast<std::ptrdiff_t>(c.Position()), bytes.end());
    return file;
  }

  file.kind = PresetFile::Kind::kBank;
  // Runs before the length test because a bank from another plug-in usually has another length
  // too, and the ID or parameter count explains the refusal better. The condition ensures that the
  // first record's header is present.
  if (size >= kFxbHeaderBytes + kFxpHeaderBytes)
    CheckProgramHeader(bytes, kFxbHeaderBytes, plugin, "program 0: ");
  // recordSize makes the product 64-bit. Three programs of 2 parameters need 156 + 3 * 64 = 348
  // bytes.
  const int64_t expected = static_cast<int64_t>(kFxbHeaderBytes) + numPrograms * recordSize;
  if (static_cast<int64_t>(size) != expected)
    Fail("a bank of " + std::to_string(numPrograms) + " programs of " + std::to_string(plugin.numParams) +
         " parameters is " + std::to_string(expected) + " bytes, the file has " + std::to_string(size));
  // The exact length just checked guarantees the bytes of each record, as ParseProgramRecord
  // requires. With records of 64 bytes, program 2 starts at 156 + 128 = 284.
  for (int32_t i = 0; i < numPrograms; ++i)
    file.programs.push_back(ParseProgramRecord(bytes, kFxbHeaderBytes + static_cast<size_t>(i * recordSize),
                                               static_cast<size_t>(recordSize), plugin,
                                               "program " + std::to_string(i) + ": "));
  return file;
}
