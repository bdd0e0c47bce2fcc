#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "HostError.h"
#include "HostOutput.h"
#include "HostPlatform.h"
#include "MidiFile.h"
#include "PluginControl.h"
#include "PluginHost.h"
#include "Renderer.h"

namespace
{

struct BenchOptions
{
  int notes = 8;
  double seconds = 10.0;
  int rate = kDefaultSampleRate;
  int block = kDefaultBlockSize;
  bool useDouble = false;
  std::string program;
  std::vector<std::string> params;
  int instances = 1;
  int repeats = 5;
  std::string vsPath;
  std::string vsProgram;
  std::vector<std::string> vsParams;
  int cpu = -1;                // the one CPU the one-instance renders run on; -1: any
  bool worker = false;         // one render in a process of its own, for the separate-process measurement
  long long replyChannel = -1; // the worker's pipe to the measuring process
};

// A plug-in measured: its library and what is set before the chord.
struct Subject
{
  std::string path;
  std::string program;
  std::vector<std::string> params;
  std::string name; // the effect's own name, for the report
};

// One render: its frames, its span on the monotonic clock (which every
// process of the machine shares) and the time spent inside the plug-in.
struct Run
{
  int64_t frames = 0;
  int64_t startNs = 0;
  int64_t endNs = 0;
  double processSeconds = 0.0;
};

int64_t NowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A spread chord from C3 upwards, struck at the first sample and held.
std::vector<ScheduledMidi> Chord(int notes)
{
  std::vector<ScheduledMidi> events;
  static const int kSteps[] = {0, 4, 7, 11, 14, 17, 21, 24};
  for (int i = 0; i < notes; ++i)
  {
    const int key = 48 + kSteps[i % 8] + 24 * (i / 8);
    events.push_back({0, {0x90, static_cast<uint8_t>(key > 127 ? 127 : key), 100}, 3});
  }
  return events;
}

// An instance with its program and parameters set, ready to play the chord.
// Each render gets a fresh one, so every repeat starts from the same state.
class Prepared
{
public:
  Prepared(const Subject& s, const BenchOptions& o)
      : loaded(OpenPlugin(s.path, o.rate, o.block)), plugin(*loaded), options(o), chord(Chord(o.notes))
  {
    ApplyProgramAndParameters(plugin, s.program, s.params);
  }

  // The measured length, or for a warm-up at most a second of it.
  Run Render(bool warmUp = false)
  {
    auto frames = static_cast<int64_t>(options.seconds * options.rate);
    if (warmUp)
      frames = std::min<int64_t>(frames, options.rate);
    Run r;
    r.startNs = NowNs();
    const RenderResult result = RenderEvents(plugin, chord, frames, options.useDouble, {});
    r.endNs = NowNs();
    r.frames = result.frames;
    r.processSeconds = result.processSeconds;
    return r;
  }

  std::unique_ptr<HostedPlugin> loaded;
  HostedPlugin& plugin;

private:
  const BenchOptions& options;
  std::vector<ScheduledMidi> chord;
};

// Frames per second of renders that ran at once: all their frames over the
// span from the first start to the last end.
double Throughput(const std::vector<Run>& runs)
{
  int64_t frames = 0, start = INT64_MAX, end = INT64_MIN;
  for (const Run& r : runs)
  {
    frames += r.frames;
    start = std::min(start, r.startNs);
    end = std::max(end, r.endNs);
  }
  return end > start ? static_cast<double>(frames) * 1e9 / static_cast<double>(end - start) : 0.0;
}

// Counts down to zero, and lets its waiters go on once there. (std::latch
// waits through the C++ library's atomic wait, which in the mingw build under
// wine loses its wake-ups: every thread hangs.)
class CountDown
{
public:
  explicit CountDown(size_t count) : count(count) {}
  void Arrive()
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (count > 0 && --count == 0)
      zero.notify_all();
  }
  void Wait()
  {
    std::unique_lock<std::mutex> lock(mutex);
    zero.wait(lock, [this] { return count == 0; });
  }

private:
  std::mutex mutex;
  std::condition_variable zero;
  size_t count;
};

// N instances created first, then rendering at once on N threads.
double MeasureThreads(const Subject& s, const BenchOptions& o)
{
  std::vector<std::unique_ptr<Prepared>> prepared;
  for (int i = 0; i < o.instances; ++i)
    prepared.push_back(std::make_unique<Prepared>(s, o));
  std::vector<Run> runs(prepared.size());
  std::vector<std::exception_ptr> errors(prepared.size());
  CountDown ready(prepared.size());
  CountDown go(1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < prepared.size(); ++i)
    threads.emplace_back(
        [&, i]
        {
          ready.Arrive();
          go.Wait();
          try
          {
            runs[i] = prepared[i]->Render();
          }
          catch (...)
          {
            errors[i] = std::current_exception();
          }
        });
  ready.Wait();
  go.Arrive();
  for (std::thread& t : threads)
    t.join();
  for (const std::exception_ptr& e : errors)
    if (e)
      std::rethrow_exception(e);
  return Throughput(runs);
}

// A worker: this program again, started with the same measurement and
// --worker. It replies on a pipe of its own, so that nothing a plug-in prints
// can be taken for a reply; its input is the start signal.
class Worker
{
public:
  Worker(const Subject& s, const BenchOptions& o)
  {
    std::vector<std::string> args = {"--plugin",  s.path,
                                     "bench",     "--worker",
                                     "--notes",   std::to_string(o.notes),
                                     "--seconds", CLI::detail::to_string(o.seconds),
                                     "--rate",    std::to_string(o.rate),
                                     "--block",   std::to_string(o.block)};
    if (o.useDouble)
      args.push_back("--double");
    if (!s.program.empty())
      args.insert(args.end(), {"--program", s.program});
    for (const std::string& p : s.params)
      args.insert(args.end(), {"--param", p});

    try
    {
      process = std::make_unique<ChildProcess>(args);
    }
    catch (const HostError& e)
    {
      throw HostError(std::string("bench: no worker process: ") + e.what());
    }
  }

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // The worker's next line; its error line, or its end, is a HostError.
  std::string Line()
  {
    char text[512];
    if (std::fgets(text, sizeof text, process->Replies()) == nullptr)
      throw HostError("bench: a worker process ended without a result");
    std::string line(text);
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    const std::string prefix = "orbisyn: ";
    if (line.rfind(prefix, 0) == 0)
      throw HostError(line.substr(prefix.size()));
    return line;
  }

  void Start()
  {
    if (!process->Send('g'))
      throw HostError("bench: a worker process did not take the start signal");
  }

private:
  std::unique_ptr<ChildProcess> process;
};

// N processes, each with one instance, started together once all are ready.
double MeasureProcesses(const Subject& s, const BenchOptions& o)
{
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < o.instances; ++i)
    workers.push_back(std::make_unique<Worker>(s, o));
  for (auto& w : workers)
    if (w->Line() != "ready")
      throw HostError("bench: a worker process is not ready");
  for (auto& w : workers)
    w->Start();
  std::vector<Run> runs;
  for (auto& w : workers)
  {
    Run r;
    long long frames = 0, startNs = 0, endNs = 0;
    if (std::sscanf(w->Line().c_str(), "%lld %lld %lld %lf", &frames, &startNs, &endNs, &r.processSeconds) != 4)
      throw HostError("bench: a worker process gave no result");
    r.frames = frames;
    r.startNs = startNs;
    r.endNs = endNs;
    runs.push_back(r);
  }
  return Throughput(runs);
}

void RunWorker(const Subject& s, const BenchOptions& o)
{
  std::FILE* replies = ReplyChannel(o.replyChannel);
  try
  {
    // A process starts cold (pages, symbols, caches); the one measuring a
    // single instance has warmed up, so this one does too.
    Prepared(s, o).Render(true);
    Prepared prepared(s, o);
    std::fprintf(replies, "ready\n");
    std::fflush(replies);
    char go = 0;
    if (!ReceiveByte(go))
      throw HostError("bench: no start signal");
    const Run r = prepared.Render();
    std::fprintf(replies, "%lld %lld %lld %.9f\n", static_cast<long long>(r.frames), static_cast<long long>(r.startNs),
                 static_cast<long long>(r.endNs), r.processSeconds);
  }
  catch (const std::exception& e)
  {
    // The measuring process reports it, as its own error.
    std::fprintf(replies, "orbisyn: %s\n", e.what());
    std::fclose(replies);
    throw AlreadyReported{};
  }
  std::fclose(replies);
}

// The middle of the measurements and how far they range.
struct Summary
{
  double median = 0.0, min = 0.0, max = 0.0;
};

Summary Summarize(std::vector<double> values)
{
  Summary s;
  if (values.empty())
    return s;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  s.median = n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
  s.min = values.front();
  s.max = values.back();
  return s;
}

std::string Spread(const Summary& s, const char* format)
{
  char text[160];
  const double percent = s.median > 0.0 ? 50.0 * (s.max - s.min) / s.median : 0.0;
  char low[32], high[32];
  std::snprintf(low, sizeof low, format, s.min);
  std::snprintf(high, sizeof high, format, s.max);
  std::snprintf(text, sizeof text, "%s to %s, spread +-%.1f %%", low, high, percent);
  return text;
}

// What was measured of one subject over the repeats.
struct Results
{
  std::vector<double> nsPerFrame; // in the plug-in, one instance
  std::vector<double> single;     // frames per second, one instance
  std::vector<double> threads;    // frames per second, all instances on threads
  std::vector<double> processes;  // frames per second, all instances in processes
};

// Labels padded to one column.
std::string Label(const std::string& text)
{
  std::string label = "  " + text + ":";
  label.resize(std::max<size_t>(label.size() + 1, 20), ' ');
  return label;
}

void Report(const Subject& s, const Results& r, const BenchOptions& o)
{
  const Summary ns = Summarize(r.nsPerFrame);
  const double audioSeconds = static_cast<double>(static_cast<int64_t>(o.seconds * o.rate)) / o.rate;
  std::fprintf(HostOut(), "%s (%s): %d notes, %.2f s of audio at %d Hz, block %d, %s processing, %d repeats%s\n",
               s.name.c_str(), s.path.c_str(), o.notes, audioSeconds, o.rate, o.block, o.useDouble ? "double" : "float",
               o.repeats, o.cpu >= 0 ? (", one instance on CPU " + std::to_string(o.cpu)).c_str() : "");
  std::fprintf(HostOut(), "%s%.1f ns per sample frame (median; %s), real-time factor %.1f\n",
               Label("1 instance").c_str(), ns.median, Spread(ns, "%.1f").c_str(),
               ns.median > 0.0 ? 1e9 / ns.median / o.rate : 0.0);
  if (o.instances < 2)
    return;
  const double one = Summarize(r.single).median;
  auto scaled = [one](const std::vector<double>& v)
  {
    std::vector<double> x;
    for (double t : v)
      x.push_back(one > 0.0 ? t / one : 0.0);
    return Summarize(x);
  };
  const Summary threads = scaled(r.threads), processes = scaled(r.processes);
  const std::string n = std::to_string(o.instances);
  std::fprintf(HostOut(), "%s%.2f x one instance (median; %s)\n", Label(n + " threads").c_str(), threads.median,
               Spread(threads, "%.2f").c_str());
  std::fprintf(HostOut(), "%s%.2f x one instance (median; %s)\n", Label(n + " processes").c_str(), processes.median,
               Spread(processes, "%.2f").c_str());
  std::fprintf(HostOut(), "%s%.3f\n", Label("threads / processes").c_str(),
               processes.median > 0.0 ? threads.median / processes.median : 0.0);
}

// The first subject's cost over the second's: time per frame, and for many
// instances the inverse of the aggregate throughput.
void ReportRatio(const Subject& a, const Results& ra, const Subject& b, const Results& rb, const BenchOptions& o)
{
  auto ratio = [](double x, double y) { return y > 0.0 ? x / y : 0.0; };
  std::fprintf(HostOut(), "%s / %s: 1 instance %.3f", a.name.c_str(), b.name.c_str(),
               ratio(Summarize(ra.nsPerFrame).median, Summarize(rb.nsPerFrame).median));
  if (o.instances > 1)
    std::fprintf(HostOut(), ", %d threads %.3f, %d processes %.3f", o.instances,
                 ratio(Summarize(rb.threads).median, Summarize(ra.threads).median), o.instances,
                 ratio(Summarize(rb.processes).median, Summarize(ra.processes).median));
  std::fprintf(HostOut(), " (time per sample frame)\n");
}

void RunBench(const BenchOptions& o)
{
  std::vector<Subject> subjects = {{PluginPathFromOptions(), o.program, o.params, {}}};
  if (!o.vsPath.empty())
    subjects.push_back({o.vsPath, o.vsProgram, o.vsParams, {}});
  if (o.worker)
    return RunWorker(subjects.front(), o);
  IgnoreBrokenPipes(); // a worker that died is reported, not a reason to die

  // Every setting is tried once before anything is timed, so a bad one fails
  // fast, and the process warms up.
  for (Subject& s : subjects)
  {
    Prepared probe(s, o);
    probe.Render(true);
    s.name = probe.plugin.EffectName();
    if (s.name.empty())
      s.name = s.path.substr(s.path.rfind('/') + 1);
  }

  // Subjects take turns within each repeat, so that a machine that warms up
  // or slows down over the run weighs on them alike.
  std::vector<Results> results(subjects.size());
  {
    std::unique_ptr<PinnedToCpu> pinned;
    try
    {
      pinned = std::make_unique<PinnedToCpu>(o.cpu);
    }
    catch (const HostError& e)
    {
      throw HostError("bench: --cpu " + std::to_string(o.cpu) + ": " + e.what());
    }
    for (int r = 0; r < o.repeats; ++r)
      for (size_t i = 0; i < subjects.size(); ++i)
      {
        Prepared prepared(subjects[i], o);
        const Run run = prepared.Render();
        results[i].nsPerFrame.push_back(run.processSeconds * 1e9 / static_cast<double>(run.frames));
        results[i].single.push_back(Throughput({run}));
      }
  }
  if (o.instances > 1)
    for (int r = 0; r < o.repeats; ++r)
      for (size_t i = 0; i < subjects.size(); ++i)
      {
        results[i].threads.push_back(MeasureThreads(subjects[i], o));
        results[i].processes.push_back(MeasureProcesses(subjects[i], o));
      }

  for (size_t i = 0; i < subjects.size(); ++i)
    Report(subjects[i], results[i], o);
  if (subjects.size() > 1)
    ReportRatio(subjects[0], results[0], subjects[1], results[1], o);
}

} // namespace

void AddBenchCommand(CLI::App& app)
{
  auto o = std::make_shared<BenchOptions>();
  CLI::App* cmd = app.add_subcommand("bench", "Time a render of held notes through the plug-in");
  cmd->add_option("--notes", o->notes, "Notes held")->check(CLI::Range(0, 128))->capture_default_str();
  cmd->add_option("--seconds", o->seconds, "Seconds of audio")->check(FiniteRange(0.01, 3600.0))->capture_default_str();
  AddRateAndBlockOptions(*cmd, o->rate, o->block);
  cmd->add_flag("--double", o->useDouble, "Time processDoubleReplacing");
  AddProgramAndParamOptions(*cmd, o->program, o->params);
  cmd->add_option("--instances", o->instances,
                  "Also time this many instances on as many threads, and as many separate processes")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  cmd->add_option("--repeats", o->repeats, "Measurements of each kind; the median and the range are shown")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  cmd->add_option("--cpu", o->cpu, "Run the one-instance renders on this CPU alone")
      ->check(CLI::Range(0, kMaxPinnedCpu));
  cmd->add_option("--vs", o->vsPath, "A second plug-in, measured alike in the same run");
  cmd->add_option("--vs-program", o->vsProgram, "Select a program of the second plug-in first (index or name)");
  cmd->add_option("--vs-param", o->vsParams, "Set a parameter of the second plug-in: INDEX=VALUE or NAME=VALUE")
      ->allow_extra_args(false);
  cmd->add_flag("--worker", o->worker)->group(""); // one render for the separate-process measurement
  cmd->add_option("--reply-channel", o->replyChannel)->group("");
  cmd->callback([o] { RunBench(*o); });
}
