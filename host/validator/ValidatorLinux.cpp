// The validator's needs of the operating system on Linux: a forked child per
// check, talking through a pipe.

#include "ValidatorPlatform.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace validator_platform
{
namespace
{
int resultFd = STDOUT_FILENO;
}

void SetResultChannel(uint64_t channel)
{
  resultFd = channel == 0 ? STDOUT_FILENO : static_cast<int>(channel);
}

void WriteLine(const std::string& line)
{
  const std::string text = line + '\n';
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0)
  {
    const ssize_t n = write(resultFd, p, left);
    if (n <= 0)
      return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void EndChild()
{
  close(resultFd);
  _exit(0);
}

ChildEnd RunChild(const ValidatorOptions&, int, const std::function<void()>& runHere,
                  const std::function<void(const std::string&)>& onLine, std::chrono::seconds limit)
{
  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("cannot make a pipe");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0)
  {
    // A process group of its own, so that what the plug-in starts from here
    // ends with the check; and what the plug-in prints goes to stderr, never
    // into the report on stdout.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL); // and ends if the validator does
    dup2(STDERR_FILENO, STDOUT_FILENO);
    close(fds[0]);
    resultFd = fds[1];
    runHere();
    EndChild();
  }
  close(fds[1]);
  if (child < 0)
  {
    close(fds[0]);
    throw std::runtime_error("cannot fork a check");
  }
  setpgid(child, child); // as the child does, whichever of the two runs first

  // The check is judged when its process ends: a helper process the plug-in
  // started may hold the pipe open long after.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string pending;
  ChildEnd end;
  char buffer[4096];
  auto take = [&](ssize_t n)
  {
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;)
    {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      onLine(line);
    }
  };
  bool open = true;
  for (;;)
  {
    // Ended, but not yet reaped, so that its process group still stands.
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child)
      break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
    {
      end.hung = true;
      break;
    }
    const int wait = static_cast<int>(std::min<long long>(left, 20));
    if (!open)
    {
      poll(nullptr, 0, wait);
      continue;
    }
    pollfd fd{fds[0], POLLIN, 0};
    if (poll(&fd, 1, wait) <= 0)
      continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0)
      take(n);
    else
      open = false; // every writer gone: the process is ending
  }
  // What it wrote before it ended, without waiting for writers it left.
  for (pollfd fd{fds[0], POLLIN, 0}; open && poll(&fd, 1, 0) > 0;)
  {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    take(n);
  }
  close(fds[0]);
  // The check's process group goes with it: the child itself when hung, and
  // any helper the plug-in left.
  kill(-child, SIGKILL);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (end.hung)
    return end;
  if (WIFSIGNALED(status))
    end.how = std::string("crashed (") + strsignal(WTERMSIG(status)) + ")";
  else if (WEXITSTATUS(status) != 0)
    // A sanitizer's report ends the process with an exit code of its own.
    end.how = "crashed or exited without a result (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
  return end;
}

bool IsRegularFile(const std::string& path)
{
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

size_t ProcessMemoryBytes()
{
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r"))
  {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

const char* const kProcessMemoryName = "resident memory";

GuardedPages::GuardedPages(size_t bytes)
{
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t dataPages = (bytes + page - 1) / page + 1;
  size = (dataPages + 1) * page;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    throw std::runtime_error("cannot map a guard page");
  base = static_cast<uint8_t*>(p);
  end = base + dataPages * page;
  mprotect(end, page, PROT_NONE);
}

GuardedPages::~GuardedPages()
{
  munmap(base, size);
}

} // namespace validator_platform
