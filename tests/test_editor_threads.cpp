// Values and disabled flags arrive from the plug-in's threads (host automation
// may come on the audio thread) while the window thread draws. Run under
// ThreadSanitizer to see the accesses are race-free; here it checks the
// picture settles on the last values once the writers stop.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "IGraphicsWin.h"
#include "Orbisyn.h"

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
