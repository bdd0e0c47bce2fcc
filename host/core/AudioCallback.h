#pragma once

// Marks the stretch of a thread that runs inside one of a plug-in's audio
// callbacks (process, and the events delivered on the audio thread), so that
// a checker can watch what the plug-in does there: allocations, locks, system
// calls. The host's own callback code, called from inside, is outside.
namespace audio_callback
{

// Called with true when a thread enters plug-in code of an audio callback and
// with false when it leaves it. Runs on the audio thread: it must neither
// allocate nor lock.
using Observer = void (*)(bool entering);
void SetObserver(Observer observer);

bool Inside();

class Scope
{
public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

private:
  bool wasInside;
};

// Host code called from inside an audio callback (the host callback).
class HostCode
{
public:
  HostCode();
  ~HostCode();
  HostCode(const HostCode&) = delete;
  HostCode& operator=(const HostCode&) = delete;

private:
  bool wasInside;
};

} // namespace audio_callback
