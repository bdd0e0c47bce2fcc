#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads a whole file. False with the reason ("No such file or directory",
// "read error") in error when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// The same for callers that report a failure as it is: HostError "<path>: <reason>".
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
