#pragma once

#include "IPlugVST.h"

namespace framework
{

// The base the plug-in class builds on in the VST 2.4 build, and what its
// constructor is handed: the host's callback.
using IPlugFormat = IPlugVST;
using PlugHost = vst::HostCallback;

} // namespace framework
