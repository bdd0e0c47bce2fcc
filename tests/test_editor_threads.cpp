// Values and disabled flags arrive from the plug-in's threads (host automation
// may come on the audio thread) while the window thread draws. Run under
// ThreadSanitizer to see the accesses are race-free; here it checks the
// picture settles on the last values once the writers stop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "IGraphicsWin.h"
#include "Orbisyn.h"

using namespace framework;

TEST(EditorThreads, ValuesAndDisabledFlagsFromAnotherThreadWhileDrawing)
{
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  IGraphics* editor = plug.EditorWindow();
  ASSERT_NE(editor, nullptr);

  std::atomic<bool> done{false};
  std::thread writer(
      [&]
      {
        for (int i = 0; i < 20000; ++i)
        {
          editor->SetParameterFromPlug(i % kNumParameters, (i % 101) / 100.0);
          editor->GetControl(1 + i % 49)->SetDisabled((i / 49) % 2 == 0);
        }
        done.store(true);
      });
  int draws = 0;
  while (!done.load() || draws < 3)
  {
    int x, y, w, h;
    if (draws % 8 == 0)
      editor->SetAllDirty();
    editor->DrawDirty(x, y, w, h);
    ++draws;
  }
  writer.join();

  int x, y, w, h;
  editor->DrawDirty(x, y, w, h);
  const std::vector<uint32_t> settled(editor->FrameBuffer(), editor->FrameBuffer() + 896 * 448);
  editor->SetAllDirty();
  editor->DrawDirty(x, y, w, h);
  EXPECT_TRUE(settled == std::vector<uint32_t>(editor->FrameBuffer(), editor->FrameBuffer() + 896 * 448));
  for (int i = 0; i < editor->NControls(); ++i)
  {
    EXPECT_GE(editor->GetControl(i)->Value(), 0.0);
    EXPECT_LE(editor->GetControl(i)->Value(), 1.0);
  }
}

namespace
{
// A host that, on every automation or edit call, asks its audio thread to
// render a block and waits a while for it. If the plug-in still held
// pluginLock here, the render could not finish until the call returned.
struct WaitingHost
{
  static inline Orbisyn* plug = nullptr;
  static inline std::atomic<int> calls{0};
  static inline std::atomic<int> blocked{0};
  static inline std::mutex rendersMutex;
  static inline std::vector<std::thread> renders;

  static intptr_t Callback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
  {
    if (plug == nullptr || (opcode != vst::kHostAutomate && opcode != vst::kHostBeginEdit &&
                            opcode != vst::kHostEndEdit && opcode != vst::kHostUpdateDisplay))
      return 0;
    ++calls;
    auto rendered = std::make_shared<std::atomic<bool>>(false);
    vst::AEffect* effect = plug->Effect();
    // Joined only once the calls are over: a render that waits for the lock
    // can only end after this call has returned. (Not detached: under wine a
    // detached thread now and then never runs.)
    {
      std::lock_guard<std::mutex> guard(rendersMutex);
      renders.emplace_back(
          [rendered, effect]
          {
            float left[64], right[64];
            float* outputs[2] = {left, right};
            effect->processReplacing(effect, nullptr, outputs, 64);
            rendered->store(true);
          });
    }
    for (int i = 0; i < 2000 && !rendered->load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!rendered->load())
      ++blocked;
    return 0;
  }

  static void JoinRenders()
  {
    std::lock_guard<std::mutex> guard(rendersMutex);
    for (std::thread& render : renders)
      render.join();
    renders.clear();
  }
};
} // namespace

TEST(EditorThreads, TheHostIsToldOfEditsWithoutPluginLockHeld)
{
  Orbisyn plug(&WaitingHost::Callback);
  plug.OnHostOpen();
  WaitingHost::plug = &plug;
  IGraphics* editor = plug.EditorWindow();
  IControl* volume = editor->GetControl(49);
  const int x = (volume->Rect().left + volume->Rect().right) / 2;
  const int y = (volume->Rect().top + volume->Rect().bottom) / 2;
  MouseMods left;
  left.left = true;
  editor->OnMouseDown(x, y, left);
  editor->OnMouseDrag(x, y - 10, 0, -10, left);
  editor->OnMouseUp(x, y - 10, left);
  volume->OnTextEntryDone("0.5");
  // A value the host sends as text is told back to it the same way.
  char text[] = "0.4";
  vst::AEffect* effect = plug.Effect();
  EXPECT_EQ(effect->dispatcher(effect, vst::kEffString2Parameter, kMasterVolume, 0, text, 0.0f), 1);
  WaitingHost::plug = nullptr;
  WaitingHost::JoinRenders();

  // begin, automate, end; the typed value as one gesture; the host's text
  // and the display request
  EXPECT_EQ(WaitingHost::calls.load(), 8);
  EXPECT_EQ(WaitingHost::blocked.load(), 0);
  EXPECT_DOUBLE_EQ(plug.ParameterAt(kMasterVolume)->value, 0.4);
}

TEST(EditorThreads, TheHostIsToldOfProgramsAndChunksWithoutPluginLockHeld)
{
  Orbisyn plug(&WaitingHost::Callback);
  plug.OnHostOpen();
  vst::AEffect* effect = plug.Effect();
  void* data = nullptr;
  const intptr_t size = effect->dispatcher(effect, vst::kEffGetChunk, 1, 0, &data, 0.0f);
  ASSERT_GT(size, 0);
  const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
  WaitingHost::calls = 0;
  WaitingHost::blocked = 0;
  WaitingHost::plug = &plug;
  effect->dispatcher(effect, vst::kEffSetProgram, 0, 7, nullptr, 0.0f);
  EXPECT_EQ(effect->dispatcher(effect, vst::kEffSetChunk, 1, size, const_cast<char*>(chunk.data()), 0.0f), 1);
  WaitingHost::plug = nullptr;
  WaitingHost::JoinRenders();

  // Each time every parameter, then the display request.
  EXPECT_EQ(WaitingHost::calls.load(), 2 * (kNumParameters + 1));
  EXPECT_EQ(WaitingHost::blocked.load(), 0);
}
