#pragma once

// The VST 2.4 binary interface: numbers and layouts only, written from the
// published facts of the C ABI, shared by the plug-in framework, the host and
// the test plug-ins; nothing else of the framework reaches the host.

#include <cstddef>
#include <cstdint>

namespace vst
{

constexpr int32_t FourCC(char a, char b, char c, char d)
{
  return static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
      (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32_t kEffectMagic = FourCC('V', 's', 't', 'P');
constexpr int32_t kVstVersion = 2400;

struct AEffect;

using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float normalized);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
using PluginMainProc = AEffect* (*)(HostCallback host);

struct AEffect
{
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process; // deprecated accumulating call
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t resvd1;
  intptr_t resvd2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

// AEffect::flags
constexpr int32_t kFlagHasEditor = 1 << 0;
constexpr int32_t kFlagCanReplacing = 1 << 4;
constexpr int32_t kFlagProgramChunks = 1 << 5;
constexpr int32_t kFlagIsSynth = 1 << 8;
constexpr int32_t kFlagNoSoundInStop = 1 << 9;
constexpr int32_t kFlagCanDoubleReplacing = 1 << 12;

// Dispatcher opcodes, plug-in side.
enum PluginOpcode : int32_t
{
  kEffOpen = 0,
  kEffClose = 1,
  kEffSetProgram = 2,
  kEffGetProgram = 3,
  kEffSetProgramName = 4,
  kEffGetProgramName = 5,
  kEffGetParamLabel = 6,
  kEffGetParamDisplay = 7,
  kEffGetParamName = 8,
  kEffSetSampleRate = 10,
  kEffSetBlockSize = 11,
  kEffMainsChanged = 12,
  kEffEditGetRect = 13,
  kEffEditOpen = 14,
  kEffEditClose = 15,
  kEffEditIdle = 19,
  kEffGetChunk = 23,
  kEffSetChunk = 24,
  kEffProcessEvents = 25,
  kEffCanBeAutomated = 26,
  kEffString2Parameter = 27,
  kEffGetProgramNameIndexed = 29,
  kEffGetInputProperties = 33,
  kEffGetOutputProperties = 34,
  kEffGetPlugCategory = 35,
  kEffSetBypass = 44,
  kEffGetEffectName = 45,
  kEffGetVendorString = 47,
  kEffGetProductString = 48,
  kEffGetVendorVersion = 49,
  kEffCanDo = 51,
  kEffGetTailSize = 52,
  kEffGetParameterProperties = 56,
  kEffGetVstVersion = 58,
  kEffEditKeyDown = 59,
  kEffEditKeyUp = 60,
  kEffBeginSetProgram = 67,
  kEffEndSetProgram = 68,
  kEffStartProcess = 71,
  kEffStopProcess = 72,
  kEffSetProcessPrecision = 77,
  kEffGetNumMidiInputChannels = 78,
  kEffGetNumMidiOutputChannels = 79,
};

// Host callback opcodes.
enum HostOpcode : int32_t
{
  kHostAutomate = 0,
  kHostVersion = 1,
  kHostCurrentId = 2,
  kHostIdle = 3,
  kHostWantMidi = 6,
  kHostGetTime = 7,
  kHostProcessEvents = 8,
  kHostIoChanged = 13,
  kHostSizeWindow = 15,
  kHostGetSampleRate = 16,
  kHostGetBlockSize = 17,
  kHostGetCurrentProcessLevel = 23,
  kHostGetVendorString = 32,
  kHostGetProductString = 33,
  kHostGetVendorVersion = 34,
  kHostCanDo = 37,
  kHostUpdateDisplay = 42,
  kHostBeginEdit = 43,
  kHostEndEdit = 44,
};

constexpr int32_t kPlugCategorySynth = 2;

struct ERect
{
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

struct VstPinProperties
{
  char label[64];
  int32_t flags;
  int32_t arrangementType;
  char shortLabel[8];
  char future[48];
};

constexpr int32_t kPinIsActive = 1;
constexpr int32_t kPinIsStereo = 2;
constexpr int32_t kPinUseSpeaker = 4;

struct VstParameterProperties
{
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  int32_t flags;
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[8];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};

constexpr int32_t kParamIsSwitch = 1;
constexpr int32_t kParamUsesIntegerMinMax = 2;
constexpr int32_t kParamUsesFloatStep = 4;
constexpr int32_t kParamUsesIntStep = 8;
constexpr int32_t kParamSupportsDisplayIndex = 16;
constexpr int32_t kParamSupportsDisplayCategory = 32;
constexpr int32_t kParamCanRamp = 64;

struct VstEvent
{
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

// The event list is variable-length: numEvents event pointers follow this
// header directly. Only the header is declared, so no fixed array bound is
// indexed past; EventPointers reaches the pointers.
struct VstEvents
{
  int32_t numEvents;
  intptr_t reserved;
};

inline VstEvent* const* EventPointers(const VstEvents* list)
{
  return reinterpret_cast<VstEvent* const*>(list + 1);
}
inline VstEvent** EventPointers(VstEvents* list)
{
  return reinterpret_cast<VstEvent**>(list + 1);
}

// A list with room for a fixed number of events, for callers that build one
// in place.
template <int N> struct VstEventsOf
{
  VstEvents header{};
  VstEvent* events[N] = {};
};

constexpr int32_t kEventTypeMidi = 1;
constexpr int32_t kEventTypeSysEx = 6;

struct VstMidiEvent
{
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

// String limits of the interface. Buffer sizes are never passed, so every copy
// into a host buffer is bounded by one of these.
constexpr size_t kMaxProgramNameLength = 24; // bytes, terminator included
constexpr size_t kMaxParamStringLength = 8;  // label and display, as the interface names them
constexpr size_t kMaxParamNameBuffer = 64;   // names are reported whole; hosts give 64 bytes
constexpr size_t kMaxEffectNameLength = 32;
constexpr size_t kMaxVendorStringLength = 64;
constexpr size_t kMaxProductStringLength = 64;

static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent is 32 bytes");
static_assert(offsetof(VstEventsOf<1>, events) == sizeof(VstEvents), "event pointers follow the list header");
static_assert(sizeof(ERect) == 8, "ERect is four int16");
static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties layout");
static_assert(offsetof(AEffect, dispatcher) == 8, "AEffect: pointer after the leading int32");

} // namespace vst
