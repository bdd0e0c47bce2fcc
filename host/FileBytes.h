#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads a whole file. False with the reason ("No such file or directory",
// "read error") in error when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
