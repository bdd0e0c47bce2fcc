#include "Isolation.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "HostError.h"
#include "ValidatorPlatform.h"

namespace validator
{
namespace
{

// One finding whatever block, channel or byte count it was met with: the
// text with every number as '#'.
std::string FindingKey(char kind, const std::string& text)
{
  std::string key(1, kind);
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] >= '0' && text[i] <= '9')
    {
      if (key.back() != '#')
        key += '#';
    }
    else
      key += text[i];
  return key;
}

// A check's own process: runs it and writes its result, "P" passed, "W"
// warned, "F" failed, "N" not applicable, each with the name and, after a
// tab, the detail or the reason.
void RunHere(const std::string& checkName, const std::function<std::string()>& body)
{
  WriteLine("B " + checkName);
  try
  {
    const std::string detail = body();
    const std::string warnings = TakeNoted();
    WriteLine((warnings.empty() ? "P " : "W ") + checkName + "\t" + (warnings.empty() ? detail : warnings));
  }
  catch (const NotApplicable& e)
  {
    WriteLine("N " + checkName + "\t" + e.what());
  }
  catch (const CheckWarning& e)
  {
    WriteLine("W " + checkName + "\t" + e.what());
  }
  catch (const CheckFailed& e)
  {
    WriteLine("F " + checkName + "\t" + e.what());
  }
  catch (const HostError& e)
  {
    WriteLine("F " + checkName + "\t" + e.what());
  }
  catch (const std::exception& e)
  {
    // Most often thrown out of the plug-in, across the interface's C calls.
    WriteLine("F " + checkName + "\tan exception reached the host: " + e.what());
  }
  validator_platform::EndChild();
}

// What a check's process told and how it ended, judged in the parent.
struct Outcome
{
  char verdict = 0; // 'P', 'W', 'F', 'N', or 0 when it gave no result
  std::string name, text;
  std::vector<std::pair<char, std::string>> violations; // 'F' or 'W', and the finding
};

void Print(std::FILE* out, const char* verdict, const std::string& name, const std::string& text)
{
  std::fprintf(out, "%s %s%s%s\n", verdict, name.c_str(), text.empty() ? "" : ": ", text.c_str());
  std::fflush(out);
}

} // namespace

void RunIsolated(const ValidatorOptions& options, int index, const std::string& checkName, Contract contract,
                 const std::function<std::string()>& body, std::FILE* out, Tally& tally)
{
  if (options.runCheck >= 0)
  {
    // This is a check's process, started to run the one check numbered so.
    if (index == options.runCheck)
      RunHere(checkName, body);
    return;
  }
  std::fflush(out);
  std::string begun;
  Outcome outcome;
  outcome.name = checkName;
  auto onLine = [&](const std::string& line)
  {
    if (line.size() < 2)
      return;
    const std::string rest = line.substr(2);
    const size_t tab = rest.find('\t');
    const std::string head = rest.substr(0, tab);
    const std::string tail = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
    switch (line[0])
    {
    case 'B':
      begun = rest;
      break;
    case 'V':
      if ((head == "F" || head == "W") && !tail.empty())
        outcome.violations.emplace_back(head[0], tail);
      break;
    case 'P':
    case 'W':
    case 'F':
    case 'N':
      outcome.verdict = line[0];
      outcome.name = head;
      outcome.text = tail;
      begun.clear();
      break;
    default:
      break;
    }
  };
  const auto limit = std::chrono::seconds(options.checkSeconds);
  const validator_platform::ChildEnd end = validator_platform::RunChild(
      options, index, [&] { RunHere(checkName, body); }, onLine, limit);
  if (!begun.empty() || outcome.verdict == 0)
  {
    // No result: the check crashed or hung, in the step it had begun.
    outcome.verdict = 'F';
    outcome.name = begun.empty() ? checkName : begun;
    if (end.hung)
      outcome.text = "no answer within " + std::to_string(limit.count()) + " s";
    else
      outcome.text = end.how.empty() ? "ended without a result" : end.how;
  }

  // What the host saw the plug-in do wrong counts once, in the first check
  // that met it; a probe outside the contract marks nothing as known, so
  // that a check within it still finds the same fault.
  std::vector<std::string> newFaults, newWarnings, keysHere;
  int again = 0;
  for (const auto& [kind, text] : outcome.violations)
  {
    const std::string key = FindingKey(kind, text);
    if (std::find(keysHere.begin(), keysHere.end(), key) != keysHere.end())
      continue; // met again in this check
    keysHere.push_back(key);
    auto known = std::find_if(tally.findings.begin(), tally.findings.end(),
                              [&](const Tally::Finding& f) { return f.key == key; });
    if (known != tally.findings.end())
    {
      ++known->laterChecks;
      ++again;
      continue;
    }
    (kind == 'F' ? newFaults : newWarnings).push_back(text);
    if (contract == Contract::within)
      tally.findings.push_back({key, text, 0});
  }
  // A check that meets many new findings at once (one per channel, say)
  // names the first few.
  constexpr size_t kNamed = 4;
  auto join = [&](std::string first, const std::vector<std::string>& more)
  {
    const size_t named = &more == &newFaults ? kNamed : kNamed - std::min(kNamed - 1, newFaults.size());
    for (size_t i = 0; i < more.size() && i < named; ++i)
      first += (first.empty() ? "" : "; ") + more[i];
    if (more.size() > named)
      first +=
          "; and " + std::to_string(more.size() - named) + " more like " + (more.size() - named == 1 ? "it" : "them");
    return first;
  };
  char verdict = outcome.verdict;
  const std::string reason = verdict == 'F' || verdict == 'W' ? outcome.text : std::string();
  if (!newFaults.empty())
    verdict = 'F';
  else if (!newWarnings.empty() && verdict != 'F')
    verdict = 'W';
  std::string text = verdict == 'F' || verdict == 'W' ? join(join(reason, newFaults), newWarnings) : outcome.text;
  if (verdict == 'P' && again > 0)
    text += (text.empty() ? "" : "; ") + std::to_string(again) + (again == 1 ? " finding" : " findings") +
            " reported above met again";
  std::string name = outcome.name;
  if (contract == Contract::outside)
  {
    // Whatever a probe outside the contract meets is a warning at most.
    name += " (out of contract)";
    if (verdict == 'F')
      verdict = 'W';
  }
  switch (verdict)
  {
  case 'P':
    ++tally.passed;
    Print(out, "PASS", name, text);
    break;
  case 'W':
    ++tally.warned;
    Print(out, "WARN", name, text);
    break;
  case 'N':
    ++tally.notApplicable;
    Print(out, "N/A ", name, text);
    break;
  default:
    ++tally.failed;
    Print(out, "FAIL", name, text);
    break;
  }
}

} // namespace validator
