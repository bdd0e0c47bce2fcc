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

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

std::string ProvideWindowManagerAtoms()
{
  // Held for the process's lifetime: the atoms live as long as the server
  // does not reset, which it does when its last client leaves.
  static Display* keeper = nullptr;
  if (keeper != nullptr)
    return {};
  keeper = XOpenDisplay(nullptr);
  if (keeper == nullptr)
    return {}; // no display: the editor checks say so themselves
  // A window manager that follows the freedesktop hints names its window
  // on the root window.
  const Atom check = XInternAtom(keeper, "_NET_SUPPORTING_WM_CHECK", True);
  if (check != None)
  {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool named = XGetWindowProperty(keeper, DefaultRootWindow(keeper), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data) == Success &&
                       items == 1;
    if (data != nullptr)
      XFree(data);
    if (named)
      return {};
  }
  // The atoms of the window manager's and the desktop's protocols that
  // editors set on their windows or look for.
  // clang-format off
  static const char* const kNames[] = {
      "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE", "UTF8_STRING",
      "_MOTIF_WM_HINTS", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW",
      "_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_NET_NUMBER_OF_DESKTOPS", "_NET_DESKTOP_GEOMETRY",
      "_NET_CLOSE_WINDOW", "_NET_MOVERESIZE_WINDOW", "_NET_WM_MOVERESIZE", "_NET_REQUEST_FRAME_EXTENTS",
      "_NET_FRAME_EXTENTS", "_NET_WM_NAME", "_NET_WM_VISIBLE_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON",
      "_NET_WM_DESKTOP", "_NET_WM_PID", "_NET_WM_PING", "_NET_WM_SYNC_REQUEST", "_NET_WM_SYNC_REQUEST_COUNTER",
      "_NET_WM_USER_TIME", "_NET_WM_USER_TIME_WINDOW", "_NET_WM_STRUT", "_NET_WM_STRUT_PARTIAL",
      "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_BYPASS_COMPOSITOR", "_NET_WM_WINDOW_OPACITY", "_NET_WM_WINDOW_TYPE",
      "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY",
      "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
      "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
      "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_WINDOW_TYPE_SPLASH",
      "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_STATE", "_NET_WM_STATE_MODAL",
      "_NET_WM_STATE_STICKY", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
      "_NET_WM_STATE_SHADED", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_HIDDEN",
      "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_DEMANDS_ATTENTION",
      "_NET_WM_STATE_FOCUSED", "_NET_WM_CM_S0", "_XEMBED", "_XEMBED_INFO", "CLIPBOARD", "PRIMARY", "TARGETS",
      "XdndAware", "XdndEnter", "XdndLeave", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished",
      "XdndSelection", "XdndTypeList", "XdndActionList", "XdndActionCopy", "XdndActionMove", "XdndActionPrivate",
      "text/uri-list", "text/plain", "text/plain;charset=utf-8"};
  // clang-format on
  constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
  Atom atoms[kCount];
  XInternAtoms(keeper, const_cast<char**>(kNames), kCount, False, atoms);
  XSync(keeper, False);
  return "no window manager runs on the display: the validator provides the atoms of its protocols";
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
