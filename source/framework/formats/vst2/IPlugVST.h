#pragma once

#include "IPlugBase.h"
#include "VstAbi.h"

namespace framework
{

// The VST 2.4 binding: owns the effect record the host sees, checks every
// index and pointer that comes from the host, and forwards each request to the
// format-neutral base. Every dispatcher call, parameter get and set and audio
// callback runs under pluginLock, except the editor requests (13, 14, 15, 19
// and the tool request 50): opening or closing a window must never make the audio
// thread wait, and the window's own thread takes pluginLock for its edits.
// The window takes its own lock to mark itself coming or gone, as does the
// tool request for its own work (IGraphics::Probe).
// String-to-parameter, program changes and chunk loads take the lock for the
// change only, so that the host is never called back while pluginLock is held.
class IPlugVST : public IPlugBase
{
public:
  IPlugVST(vst::HostCallback host, const PlugInfo& info);

  vst::AEffect* Effect() { return &effect; }

  // The object behind an effect record, or null when the record is not one of ours.
  static IPlugVST* FromEffect(vst::AEffect* effect);

protected:
  void InformHostOfParameterChange(int index, double normalized) override;
  void InformHostOfBeginEdit(int index) override;
  void InformHostOfEndEdit(int index) override;
  void InformHostOfEditor() override;
  void InformHostOfDisplayChange() override;
  // The user's zoom resized the open editor: size-window asks the host to follow.
  void EditorResized(int width, int height) override;

private:
  using Handler = intptr_t (IPlugVST::*)(int32_t index, intptr_t value, void* ptr, float opt);
  struct OpcodeHandler
  {
    int32_t opcode;
    Handler handler;
    bool underLock;
  };
  static const OpcodeHandler kHandlers[];

  static intptr_t DispatcherProc(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
  static void ProcessAccumulatingProc(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames);
  static void ProcessReplacingProc(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames);
  static void ProcessDoubleReplacingProc(vst::AEffect* effect, double** inputs, double** outputs, int32_t frames);
  static void SetParameterProc(vst::AEffect* effect, int32_t index, float normalized);
  static float GetParameterProc(vst::AEffect* effect, int32_t index);

  intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  intptr_t OnOpen(int32_t, intptr_t, void*, float);
  intptr_t OnSetProgram(int32_t, intptr_t, void*, float);
  intptr_t OnGetProgram(int32_t, intptr_t, void*, float);
  intptr_t OnSetProgramName(int32_t, intptr_t, void*, float);
  intptr_t OnGetProgramName(int32_t, intptr_t, void*, float);
  intptr_t OnGetParamLabel(int32_t, intptr_t, void*, float);
  intptr_t OnGetParamDisplay(int32_t, intptr_t, void*, float);
  intptr_t OnGetParamName(int32_t, intptr_t, void*, float);
  intptr_t OnSetSampleRate(int32_t, intptr_t, void*, float);
  intptr_t OnSetBlockSize(int32_t, intptr_t, void*, float);
  intptr_t OnMainsChanged(int32_t, intptr_t, void*, float);
  intptr_t OnEditGetRect(int32_t, intptr_t, void*, float);
  intptr_t OnEditOpen(int32_t, intptr_t, void*, float);
  intptr_t OnEditClose(int32_t, intptr_t, void*, float);
  intptr_t OnEditIdle(int32_t, intptr_t, void*, float);
  intptr_t OnGetChunk(int32_t, intptr_t, void*, float);
  intptr_t OnSetChunk(int32_t, intptr_t, void*, float);
  intptr_t OnProcessEvents(int32_t, intptr_t, void*, float);
  intptr_t OnCanBeAutomated(int32_t, intptr_t, void*, float);
  intptr_t OnString2Parameter(int32_t, intptr_t, void*, float);
  intptr_t OnGetProgramNameIndexed(int32_t, intptr_t, void*, float);
  intptr_t OnGetInputProperties(int32_t, intptr_t, void*, float);
  intptr_t OnGetOutputProperties(int32_t, intptr_t, void*, float);
  intptr_t OnGetPlugCategory(int32_t, intptr_t, void*, float);
  intptr_t OnGetTailSize(int32_t, intptr_t, void*, float);
  intptr_t OnGetEffectName(int32_t, intptr_t, void*, float);
  intptr_t OnGetVendorString(int32_t, intptr_t, void*, float);
  intptr_t OnGetProductString(int32_t, intptr_t, void*, float);
  intptr_t OnGetVendorVersion(int32_t, intptr_t, void*, float);
  intptr_t OnCanDo(int32_t, intptr_t, void*, float);
  intptr_t OnGetParameterProperties(int32_t, intptr_t, void*, float);
  intptr_t OnGetVstVersion(int32_t, intptr_t, void*, float);
  intptr_t OnGetNumMidiInputChannels(int32_t, intptr_t, void*, float);
  intptr_t OnVendorSpecific(int32_t, intptr_t, void*, float);

  vst::AEffect effect{};
  vst::HostCallback host = nullptr;
  vst::ERect editRect{};
};

} // namespace framework
