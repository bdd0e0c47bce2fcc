#pragma once

#include "IPlugClap.h"

namespace framework
{

// The base the plug-in class builds on in the CLAP build, and what its
// constructor is handed: the host's interface record.
using IPlugFormat = IPlugClap;
using PlugHost = const clap_host_t*;

} // namespace framework
