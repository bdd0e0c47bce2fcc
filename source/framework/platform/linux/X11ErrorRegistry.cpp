/*
 * Pairs each registered connection with the place its last error code goes, and routes errors
 * through one process-wide Xlib handler. The first registration installs the handler and the last
 * removal takes it out; one mutex guards the list and the saved handler.
 */
#include "X11ErrorRegistry.h"

#include <mutex>
#include <vector>

namespace framework
{

namespace
{

using ErrorHandler = int (*)(Display*, XErrorEvent*);

struct OwnedDisplay
{
  Display* display;
  std::atomic<int>* lastError;
};

std::mutex errorMutex;
std::vector<OwnedDisplay> ownedDisplays;
ErrorHandler previousErrorHandler = nullptr;

int EditorErrorHandler(Display* display, XErrorEvent* error)
{
  ErrorHandler previous = nullptr;
  {
    std::lock_guard<std::mutex> guard(errorMutex);
    for (const OwnedDisplay& owned : ownedDisplays)
    {
      if (owned.display == display)
      {
        owned.lastError->store(error->error_code, std::memory_order_relaxed);
        return 0;
      }
    }
    // Copied under the lock but called after its release: a foreign handler may not return, as
    // Xlib's default one ends the process.
    previous = previousErrorHandler;
  }
  return previous ? previous(display, error) : 0;
}

} // namespace

void RegisterEditorDisplay(Display* display, std::atomic<int>* lastError)
{
  std::lock_guard<std::mutex> guard(errorMutex);
  if (ownedDisplays.empty())
  {
    ErrorHandler current = XSetErrorHandler(EditorErrorHandler);
    // Storing our own handler as the previous one would make it call itself without end.
    if (current != EditorErrorHandler)
      previousErrorHandler = current;
  }
  ownedDisplays.push_back({display, lastError});
}

void UnregisterEditorDisplay(Display* display)
{
  std::lock_guard<std::mutex> guard(errorMutex);
  // Drops every entry of this display, so registering it twice still takes one call to undo.
  std::erase_if(ownedDisplays, [display](const OwnedDisplay& owned) { return owned.display == display; });
  if (ownedDisplays.empty())
  {
    // Hand the handler back unless someone has replaced ours meanwhile; ours
    // must not stay installed once the library may be unloaded.
    ErrorHandler current = XSetErrorHandler(previousErrorHandler);
    if (current != EditorErrorHandler)
      XSetErrorHandler(current);
    previousErrorHandler = nullptr;
  }
}

} // namespace framework
