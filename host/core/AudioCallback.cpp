/*
 * Keeps a per-thread flag for being inside plug-in audio code and tells one process-wide observer
 * of changes only; guards nest because each restores the state it found.
 */
#include "AudioCallback.h"

#include <atomic>

namespace audio_callback
{
namespace
{
std::atomic<Observer> observer{nullptr};
thread_local bool inside = false;

void Set(bool now)
{
  if (inside == now)
    return;
  inside = now;
  if (Observer o = observer.load(std::memory_order_acquire))
    o(now);
}
} // namespace

void SetObserver(Observer o)
{
  observer.store(o, std::memory_order_release);
}
bool Inside()
{
  return inside;
}

Scope::Scope() : wasInside(inside)
{
  Set(true);
}
Scope::~Scope()
{
  Set(wasInside);
}
HostCode::HostCode() : wasInside(inside)
{
  Set(false);
}
HostCode::~HostCode()
{
  Set(wasInside);
}

} // namespace audio_callback
