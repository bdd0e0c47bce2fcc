#pragma once

// X errors of the editor windows' own connections. Xlib's default error
// handler ends the process, and a host may destroy its window (and with it
// ours) before it closes the editor, so that a blit in flight fails. A
// chained error handler, installed while any editor window is open, swallows
// errors on our own connections (keeping the last one's code for the window)
// and passes every other error on to the handler that was there before.

#include <X11/Xlib.h>

#include <atomic>

namespace framework
{

// [ui-thread] Called on the host's user-interface thread, where the host's own
// Xlib calls (and so its own XSetErrorHandler calls) run, so setting the
// process-wide handler does not race with the host. Errors on display are
// stored in lastError from then on.
void RegisterEditorDisplay(Display* display, std::atomic<int>* lastError);
// [ui-thread] Before display is closed. The last one out hands the handler
// back.
void UnregisterEditorDisplay(Display* display);

} // namespace framework
