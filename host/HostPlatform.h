#pragma once

#include <cstdio>
#include <string>

// What the host needs of the operating system beyond standard C++; one file
// per platform (HostPlatformLinux.cpp, HostPlatformWin32.cpp).

// The plug-in the host loads when no --plugin is given, beside the program.
extern const char* const kDefaultPluginFile;

// The folder the running program lies in, without a trailing separator;
// empty when it cannot be told.
std::string ExecutableDirectory();

// Joins a folder and a file name with the platform's separator.
std::string JoinPath(const std::string& directory, const std::string& file);

// True when the stream goes to a terminal (a progress bar is worth drawing).
bool IsTerminal(std::FILE* stream);

// Output goes out byte for byte: no newline translation on stdout and stderr,
// so the host writes the same text and data everywhere.
void UseBinaryStandardStreams();
