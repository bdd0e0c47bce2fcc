/*
 * Gives the host its system services on Linux: paths and files, removal of listed files on a
 * signal, standard streams, a child process and CPU pinning. Failures come back as an errno value
 * or a null, false or empty result, while ChildProcess, ReplyChannel and PinnedToCpu throw
 * HostError. A ChildProcess runs this same program again: Send writes bytes that the child takes
 * with ReceiveByte, and the child answers through the stream it gets from ReplyChannel.
 * SeparateStandardOutput has to come before that, since the pipes rely on descriptors 0 to 2 being
 * taken.
 */
#include "HostPlatform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HostError.h"
#include "platform/InterruptList.h"

extern char** environ;

const char* const kDefaultPluginFile = "Orbisyn.so";

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
  return std::vector<std::string>(argv, argv + argc);
}

// Empty when the link cannot be read; JoinPath then gives the bare file name, which is relative to
// the current folder.
std::string ExecutableDirectory()
{
  char exe[PATH_MAX + 1] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
  if (n <= 0)
    return {};
  const std::string path(exe, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string JoinPath(const std::string& directory, const std::string& file)
{
  return directory.empty() ? file : directory + "/" + file;
}

size_t FileNameStart(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

long ProcessId()
{
  return static_cast<long>(getpid());
}

// stat follows links, so a dangling link counts as missing, as does a path that cannot be reached.
PathKind KindOfPath(const std::string& path)
{
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0)
    return PathKind::kMissing;
  return S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

// Returns path unchanged when it is no link, cannot be inspected or cannot be followed to an end.
std::string LinkTarget(const std::string& path)
{
  struct stat link = {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
    return path;
  if (char* resolved = realpath(path.c_str(), nullptr))
  {
    std::string target(resolved);
    std::free(resolved);
    return target;
  }
  // A dangling link: its text, relative to the link's folder, followed as far
  // as it goes, as the kernel follows it when the file is created through it.
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop)
  {
    if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
      return current;
    std::string text(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = readlink(current.c_str(), text.data(), text.size());
    // readlink cuts a long text without an error, so a result that fills the buffer is taken as
    // incomplete.
    if (n <= 0 || static_cast<size_t>(n) >= text.size())
      return path;
    text.resize(static_cast<size_t>(n));
    const size_t slash = current.rfind('/');
    // The link out/a with the text b.wav leads to out/b.wav; an absolute text replaces the whole
    // path.
    current = text[0] == '/' || slash == std::string::npos ? text : current.substr(0, slash + 1) + text;
  }
  return path; // a loop
}

// Compares device and inode, so hard links and different spellings of one path match. Two paths to
// /dev/null do not, as it is no regular file.
bool SameFile(const std::string& a, const std::string& b)
{
  struct stat sa = {}, sb = {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::FILE* OpenFile(const std::string& path, const char* mode)
{
  return std::fopen(path.c_str(), mode);
}

SNDFILE* OpenSoundFile(const std::string& path, int mode, SF_INFO* info)
{
  return sf_open(path.c_str(), mode, info);
}

int RemoveFile(const std::string& path)
{
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

namespace
{

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Limited to calls that are allowed in a signal handler. The files go first, because the raised
// signal ends the program once this returns.
extern "C" void RemoveListedFiles(int signal)
{
  const int saved = errno;
  interrupt_list::RemoveAll([](const char* file) { unlink(file); });
  // The signal is blocked until this returns; then its default action ends
  // the program, so that the exit status names it.
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  sigaction(signal, &defaults, nullptr);
  raise(signal);
  errno = saved;
}

// The static's initializer runs once, on the first call, even if several threads arrive together.
void InstallInterruptHandlers()
{
  static const bool installed = []
  {
    for (const int signal : kInterruptSignals)
    {
      struct sigaction current = {};
      if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
          current.sa_handler != SIG_DFL)
        continue; // ignored (nohup) or someone else's
      struct sigaction handler = {};
      handler.sa_handler = RemoveListedFiles;
      sigemptyset(&handler.sa_mask);
      // Holds back the other signals too, so that a second one cannot end the program halfway
      // through the removal.
      for (const int other : kInterruptSignals)
        sigaddset(&handler.sa_mask, other);
      sigaction(signal, &handler, nullptr);
    }
    return true;
  }();
  (void)installed;
}

} // namespace

int ListForInterrupt(const std::string& path)
{
  InstallInterruptHandlers();
  return interrupt_list::Add(strdup(path.c_str()));
}

// Leaves an empty, closed file that the caller opens again by name. O_EXCL makes the check and the
// creation one step, and refuses a dangling link as well. error is set only on failure.
NewFile CreateNewFile(const std::string& path, const std::string* permissionsOf, int& error)
{
  struct stat st = {};
  const bool keep = permissionsOf != nullptr && stat(permissionsOf->c_str(), &st) == 0;
  const mode_t mode = keep ? (st.st_mode & 07777) : 0666;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
  {
    error = errno;
    return error == EEXIST ? NewFile::kExists : NewFile::kFailed;
  }
  // With a umask of 022, a wanted 0664 would otherwise end up as 0644.
  if (keep)
    fchmod(fd, mode); // open applied the umask
  close(fd);
  return NewFile::kCreated;
}

// Replaces an existing target in one step; both names must lie on one file system, or the call
// fails with EXDEV.
int RenameOver(const std::string& from, const std::string& to)
{
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool IsTerminal(std::FILE* stream)
{
  return isatty(fileno(stream)) != 0;
}

void UseBinaryStandardStreams() {}

namespace
{

bool IsOpen(int fd)
{
  return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

} // namespace

// Moves standard output to a private stream and points descriptor 1 at standard error, so stray
// prints from a plug-in stay out of the host's output. result.own is assigned only when every step
// worked. wasClosed is read first, because a filled descriptor looks open.
SeparatedOutput SeparateStandardOutput()
{
  SeparatedOutput result;
  // A closed standard descriptor is filled with /dev/null: open() takes the
  // lowest free number, so each one closed gets it in turn.
  result.wasClosed = !IsOpen(STDOUT_FILENO);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (!IsOpen(fd) && open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0)
      return result;
  // Text still buffered belongs to the old target and must leave before descriptor 1 changes.
  std::fflush(stdout);
  // Takes a number from 3 up, and child programs do not inherit it.
  const int own = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (own < 0)
    return result;
  std::FILE* out = fdopen(own, "w");
  if (out == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
  {
    if (out != nullptr)
      std::fclose(out);
    else
      close(own);
    return result;
  }
  result.own = out;
  return result;
}

// -1 stands for no process and no pipe; the destructor tests for both.
struct ChildProcess::Handles
{
  pid_t pid = -1;
  int input = -1;
};

namespace
{

// The descriptor the child finds its reply pipe on.
constexpr int kChildReplyDescriptor = 3;

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args) : handles(std::make_unique<Handles>())
{
  std::vector<std::string> words = {"/proc/self/exe"};
  words.insert(words.end(), args.begin(), args.end());
  words.insert(words.end(), {"--reply-channel", std::to_string(kChildReplyDescriptor)});
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the child from inheriting the write end of its own input, which would stop
  // it from ever seeing end of file there.
  if (pipe2(toChild, O_CLOEXEC) != 0)
    throw HostError(std::strerror(errno));
  if (pipe2(fromChild, O_CLOEXEC) != 0)
  {
    close(toChild[0]);
    close(toChild[1]);
    throw HostError(std::strerror(errno));
  }
  // Both pipe ends lie above 2 (SeparateHostOutput keeps 0 to 2 occupied),
  // so neither is the descriptor it is moved to; dup2 clears close-on-exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order matters: toChild[0] may itself be 3, so it is copied before the next action
  // overwrites 3.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], kChildReplyDescriptor);
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends. If it kept fromChild[1], reading replies would not
  // reach end of file when the child exits.
  close(toChild[0]);
  close(fromChild[1]);
  handles->input = toChild[1];
  handles->pid = spawned == 0 ? pid : -1;
  replies = fdopen(fromChild[0], "r");
  if (spawned != 0 || replies == nullptr)
  {
    // posix_spawn returns its error, whereas fdopen leaves it in errno.
    const int error = spawned != 0 ? spawned : errno;
    if (replies == nullptr)
      close(fromChild[0]);
    // The destructor does not run for a constructor that throws.
    close(handles->input);
    if (replies != nullptr)
      std::fclose(replies);
    // Both pipes are closed by now, so a child waiting for a byte sees end of file; the wait then
    // reaps it.
    if (handles->pid > 0)
      waitpid(handles->pid, nullptr, 0);
    throw HostError(std::strerror(error));
  }
}

// Closing the input first tells the child that no more bytes come. The wait then blocks until it
// exits, so the reverse order could hang.
ChildProcess::~ChildProcess()
{
  if (handles->input >= 0)
    close(handles->input);
  if (replies != nullptr)
    std::fclose(replies);
  if (handles->pid > 0)
  {
    int status = 0;
    waitpid(handles->pid, &status, 0);
  }
}

// False once the child has closed its end, provided IgnoreBrokenPipes was called; otherwise
// SIGPIPE ends the program.
bool ChildProcess::Send(char byte)
{
  return write(handles->input, &byte, 1) == 1;
}

// Runs in the child. Numbers up to 2 are the standard streams, and one above INT_MAX would change
// when narrowed to int.
std::FILE* ReplyChannel(long long n)
{
  struct stat st = {};
  if (n <= STDERR_FILENO || n > INT_MAX || fstat(static_cast<int>(n), &st) != 0 || !S_ISFIFO(st.st_mode))
    throw HostError("--reply-channel: no reply pipe " + std::to_string(n));
  const int fd = static_cast<int>(n);
  // dup2 cleared this flag for the start of the child; it is set again so that programs started
  // from here do not hold the pipe open.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::FILE* channel = fdopen(fd, "w");
  if (channel == nullptr)
    throw HostError(std::string("--reply-channel: ") + std::strerror(errno));
  return channel;
}

// End of file and errors both give false. It bypasses the buffer of stdin, so the two must not be
// mixed.
bool ReceiveByte(char& byte)
{
  return read(STDIN_FILENO, &byte, 1) == 1;
}

void IgnoreBrokenPipes()
{
  std::signal(SIGPIPE, SIG_IGN);
}

const int kMaxPinnedCpu = CPU_SETSIZE - 1;

struct PinnedToCpu::Saved
{
  cpu_set_t cpus;
};

// A negative number means no pinning and leaves saved empty. The 0 passed below is the calling
// thread, so the object must be destroyed on the thread that made it.
PinnedToCpu::PinnedToCpu(int cpu)
{
  if (cpu < 0)
    return;
  auto before = std::make_unique<Saved>();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<size_t>(cpu), &one);
  if (sched_getaffinity(0, sizeof before->cpus, &before->cpus) != 0 || sched_setaffinity(0, sizeof one, &one) != 0)
    throw HostError(std::strerror(errno));
  // Set only after the change succeeded, so the destructor restores nothing that was not changed.
  saved = std::move(before);
}

PinnedToCpu::~PinnedToCpu()
{
  if (saved)
    sched_setaffinity(0, sizeof saved->cpus, &saved->cpus);
}
