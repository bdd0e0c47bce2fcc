#pragma once

#include "IPlugLV2.h"

namespace framework
{

// The base the plug-in class builds on in the LV2 build, and what its
// constructor is handed: the host's rate and features.
using IPlugFormat = IPlugLV2;
using PlugHost = const Lv2Host*;

} // namespace framework
