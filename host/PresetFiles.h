#pragma once

// Standard VST preset files: .fxp (one program) and .fxb (a bank), all fields
// big-endian. Writing and validating are pure functions of bytes; applying a
// file to a plug-in is PresetTransfer's job.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class PresetFileError : public std::runtime_error
{
public:
  explicit PresetFileError(const std::string& message) : std::runtime_error(message) {}
};

// What a file must match: the plug-in's identity and its counts.
struct FxIdentity
{
  int32_t uniqueId = 0;
  int32_t version = 0;
  int32_t numParams = 0;
  int32_t numPrograms = 0;
};

struct FxProgram
{
  std::string name;          // at most kFxNameBytes - 1 bytes are stored
  std::vector<float> params; // normalized, numParams of them
};

constexpr size_t kFxNameBytes = 28;
constexpr size_t kFxpHeaderBytes = 56;
constexpr size_t kFxbHeaderBytes = 156;

// A validated file. Parameter files fill programs (one for .fxp); chunk files
// ('FPCh', 'FBCh') fill chunk and, for a program, the name of programs[0].
struct PresetFile
{
  enum class Kind
  {
    kProgram,      // 'FxCk'
    kBank,         // 'FxBk'
    kProgramChunk, // 'FPCh'
    kBankChunk     // 'FBCh'
  };
  Kind kind = Kind::kProgram;
  std::vector<FxProgram> programs;
  std::vector<uint8_t> chunk;
  int32_t currentProgram = -1; // from a version 2 bank; -1 when the file does not say
};

std::vector<uint8_t> WriteFxp(const FxIdentity& id, const FxProgram& program);
std::vector<uint8_t> WriteFxb(const FxIdentity& id, const std::vector<FxProgram>& programs);
std::vector<uint8_t> WriteFxpChunk(const FxIdentity& id, const std::string& name, const std::vector<uint8_t>& chunk);
std::vector<uint8_t> WriteFxbChunk(const FxIdentity& id, const std::vector<uint8_t>& chunk);

// Checks every field against the file's size and the plug-in before anything
// is used: magic numbers, sizes, plug-in ID, counts and that each value is a
// finite number in 0..1. Throws PresetFileError naming the first fault.
PresetFile ParsePresetFile(const std::vector<uint8_t>& bytes, const FxIdentity& plugin);

// The four characters of an ID such as 'FerO', or its number when they are not printable.
std::string FourCharacters(int32_t id);
