#pragma once

#include <cstdint>

#include "plugin.h"

namespace framework
{

// CLAP 1.x extensions that the system's header folder does not declare, in
// the shape the published interface gives them.

// "clap.tail": how many samples the output may go on after the input ended
// (for an instrument: after the last note ended). [main-thread, audio-thread]
inline constexpr char kClapExtTail[] = "clap.tail";
struct ClapPluginTail
{
  uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
};

// "clap.render": whether the plug-in must run in real time, and the mode the
// host renders in (0 real time, 1 offline). [main-thread]
inline constexpr char kClapExtRender[] = "clap.render";
enum : int32_t
{
  kClapRenderRealtime = 0,
  kClapRenderOffline = 1,
};
struct ClapPluginRender
{
  bool(CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
  bool(CLAP_ABI* set)(const clap_plugin_t* plugin, int32_t mode);
};

} // namespace framework
