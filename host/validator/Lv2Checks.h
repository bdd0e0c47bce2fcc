#pragma once

#include <functional>
#include <random>
#include <stdexcept>
#include <string>

// The validator's checks of an LV2 plug-in: those it makes of every format
// (parameters, programs, state, audio at rates and block sizes, threads),
// in LV2's terms, and LV2's own (the description against the binary, the
// LV2 tools' verdict, runs of no frames and of the largest block, buffers
// connected late or moved between runs).
//
// Each check is handed to run with its name and body. A body returns its
// detail; it throws Lv2Verdict for a warning or a check that does not apply,
// and any other exception (HostError) for a fault.
struct Lv2Verdict : std::runtime_error
{
  enum class Kind
  {
    kWarning,
    kNotApplicable
  };
  Lv2Verdict(Kind kind, const std::string& text) : std::runtime_error(text), kind(kind) {}
  Kind kind;
};

using Lv2CheckBody = std::function<std::string(std::mt19937&)>;
void Lv2Checks(const std::string& target, int strictness,
               const std::function<void(const std::string& name, const Lv2CheckBody& body)>& run);
