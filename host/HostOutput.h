#pragma once

#include <cstdio>
#include <string>

// The host's own standard output. SeparateHostOutput, called first in main,
// keeps the standard output the host was given for the host alone and sends
// descriptor 1, and the C library's stdout with it, to standard error: what a
// plug-in prints lands there, never among the host's replies, reports or
// data. Before it runs, HostOut is stdout.
void SeparateHostOutput();
std::FILE* HostOut();

// Flushes HostOut; false, with the reason, when something written to it did
// not arrive or the host was started with its standard output closed.
bool FinishHostOutput(std::string& reason);
