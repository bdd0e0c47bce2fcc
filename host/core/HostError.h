#pragma once

#include <stdexcept>
#include <string>

// Every failure the host reports to the user. main() prints the message as one
// line, prefixed with the program name, and exits with code 1.
class HostError : public std::runtime_error
{
public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// A failure already passed on where it belongs (a bench worker's reply
// channel): main() exits with code 1 and prints nothing more.
struct AlreadyReported
{
};
