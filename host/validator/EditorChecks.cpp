// The editor opened, idled and closed in a window of ours: twice, before the
// plug-in is prepared, at a 0 Hz rate, fifty times over; and what it must
// leave alone (the C locale).

#include <chrono>
#include <clocale>
#include <string>

#include "CheckBodies.h"
#include "EditorFixtures.h"
#include "Fixtures.h"

namespace validator
{

std::string LocaleUnchangedByEditor(std::mt19937&)
{
  // Passing null asks for the locale without changing it. Both answers are copied into strings
  // because the C library may overwrite its own storage on later calls.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const std::string point = std::localeconv()->decimal_point;
  auto host = Prepared();
  // Declared outside the inner block so that only the editor closes at its end; the locale is then
  // read again after the close.
  HostWindow window;
  {
    OpenEditor editor(*host, window);
    editor.Idle(std::chrono::milliseconds(100));
    const std::string during = std::setlocale(LC_ALL, nullptr);
    Expect(during == before, "the locale became " + Quote(during) + " with the editor open");
    Expect(std::localeconv()->decimal_point == point, "the decimal point changed with the editor open");
  }
  const std::string after = std::setlocale(LC_ALL, nullptr);
  Expect(after == before, "the locale became " + Quote(after) + " after the editor closed");
  ReportViolations(*host);
  return "still " + Quote(before);
}

std::string EditorOpenedTwice(std::mt19937&)
{
  auto host = Prepared();
  HostWindow window;
  int w = 0, h = 0;
  for (int round = 0; round < 2; ++round)
  {
    // Each round closes its editor before the next opens, while the window stays and is fitted
    // again. The size is copied out because the editor is gone by the time it is reported.
    OpenEditor editor(*host, window);
    editor.Idle(std::chrono::milliseconds(60));
    w = editor.width;
    h = editor.height;
  }
  ReportViolations(*host);
  return std::to_string(w) + " x " + std::to_string(h);
}

std::string EditorBeforePrepared(std::mt19937&)
{
  auto host = NewInstance();
  host->Open();
  HostWindow window;
  {
    OpenEditor editor(*host, window);
    editor.Idle(std::chrono::milliseconds(60));
  }
  ReportViolations(*host);
  return std::string("opened, idled and closed before sample rate, block size and resume");
}

std::string EditorAtZeroRate(std::mt19937&)
{
  auto host = NewInstance();
  host->Open();
  host->SetSampleRate(0.0);
  host->SetBlockSize(0);
  host->Resume();
  // The buffers have room for one frame, though both blocks ask for none: one before the editor
  // opens and one while it is open.
  Audio audio(*host, 1);
  audio.Block(0);
  HostWindow window;
  {
    OpenEditor editor(*host, window);
    editor.Idle(std::chrono::milliseconds(60));
    audio.Block(0);
  }
  ReportViolations(*host);
  return std::string("no fault");
}

std::string EditorCyclesFlatMemory(std::mt19937&)
{
  auto host = Prepared();
  HostWindow window;
  // Five warm-up cycles let one-time allocations happen before the baseline is taken, so that they
  // don't count as growth.
  for (int i = 0; i < 5; ++i)
    OpenEditor editor(*host, window);
  const size_t before = MemoryInUse();
  for (int i = 0; i < 50; ++i)
  {
    OpenEditor editor(*host, window);
    host->EditIdle();
    window.Pump();
  }
  // Subtracted as doubles because size_t would wrap if memory shrank; a negative growth passes.
  const double growth = static_cast<double>(MemoryInUse()) - static_cast<double>(before);
  // Over 50 cycles, 40 KiB kept by each adds up to 1.95 MiB and passes, while 50 KiB adds up to
  // 2.44 MiB and fails.
  Expect(growth < 2.0 * 1024 * 1024, MemoryName() + " grew by " + Mib(growth));
  ReportViolations(*host);
  return MemoryName() + " changed by " + Mib(growth);
}

} // namespace validator
