// The validator's needs of the operating system on Linux: a forked child per
// check, talking through a pipe.

#include "ValidatorPlatform.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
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

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string pending;
  ChildEnd end;
  char buffer[4096];
  for (;;)
  {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
    {
      end.hung = true;
      kill(child, SIGKILL);
      break;
    }
    pollfd fd{fds[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0)
      continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;)
    {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      onLine(line);
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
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
