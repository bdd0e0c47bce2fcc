#pragma once

#include <windows.h>

namespace framework
{

// [any thread] The module the plug-in's code and resources are in: the DLL,
// as recorded when it was loaded, or the program itself where the code is
// linked into an executable (the tests).
HINSTANCE OrbisynModule();

} // namespace framework
