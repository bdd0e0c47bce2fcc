#pragma once

// The CLAP interface as the binding uses it: the 1.1 headers from the system's
// CLAP header folder, and the few extensions that folder lacks.
#include "entry.h"
#include "events.h"
#include "ext/audio-ports.h"
#include "ext/gui.h"
#include "ext/latency.h"
#include "ext/note-ports.h"
#include "ext/params.h"
#include "ext/state.h"
#include "ext/thread-check.h"
#include "ext/timer-support.h"
#include "host.h"
#include "plugin-factory.h"
#include "plugin.h"
#include "process.h"
#include "stream.h"

#include "ClapExtensions.h"
