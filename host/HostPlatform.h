#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// What the host needs of the operating system beyond standard C++; one file
// per platform (platform/linux/HostPlatform.cpp, platform/win32/...), and
// what all platforms share in HostPlatform.cpp. Paths and text
// are UTF-8 throughout; on Windows every file call here is the wide one, and a
// path past the classic length limit is given in its long form.

typedef struct sf_private_tag SNDFILE;
struct SF_INFO;

// The plug-in the host loads when no --plugin is given, beside the program.
extern const char* const kDefaultPluginFile;

// The program's arguments, argv[0] first, as UTF-8. On Windows they are read
// from the UTF-16 command line, since argv holds them in the ANSI code page,
// which loses or changes every character outside it. Throws HostError for a
// command line that has no UTF-8 form (an unpaired surrogate).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The folder the running program lies in, without a trailing separator;
// empty when it cannot be told.
std::string ExecutableDirectory();

// Joins a folder and a file name with the platform's separator.
std::string JoinPath(const std::string& directory, const std::string& file);

// Where the file name in path starts: after the last separator (either slash
// on Windows), 0 when there is none.
size_t FileNameStart(const std::string& path);

// The running process's id.
long ProcessId();

enum class PathKind
{
  kMissing,
  kRegular, // a file on disk
  kOther    // a device, pipe or folder: written in place, never replaced
};
PathKind KindOfPath(const std::string& path);

// The file a symbolic link at path names, as an absolute path when it exists,
// else the path the link (or a chain of links) leads to, where a new file is
// to be made; path itself when it is no link or the links form a loop.
std::string LinkTarget(const std::string& path);

// True when both paths name one existing regular file, however they are
// spelled: by identity (device and file number), links and other names
// included. Devices such as /dev/null are never the same file.
bool SameFile(const std::string& a, const std::string& b);

// std::fopen by the platform's own path; errno tells why it failed.
std::FILE* OpenFile(const std::string& path, const char* mode);

// libsndfile's sf_open by the platform's own path.
SNDFILE* OpenSoundFile(const std::string& path, int mode, SF_INFO* info);

// Removes a file. 0, or an errno value.
int RemoveFile(const std::string& path);

// A file listed here is removed when the program is ended by SIGINT, SIGTERM
// or SIGHUP (on Windows: Ctrl+C, Ctrl+Break or its console closing), and the
// program then ends as that signal ends it, so that its exit status still
// tells. A signal that is ignored or handled elsewhere is left as it is.
// ListForInterrupt returns a ticket for UnlistForInterrupt, -1 when the list
// is full (the file is then not removed).
int ListForInterrupt(const std::string& path);
void UnlistForInterrupt(int ticket);

enum class NewFile
{
  kCreated,
  kExists,
  kFailed
};
// Creates path as a new, empty file, never one that exists. It gets the
// permissions of permissionsOf where that is given (a file being replaced),
// else the usual ones for a new file. On kFailed, error holds the errno value.
NewFile CreateNewFile(const std::string& path, const std::string* permissionsOf, int& error);

// Renames from to to, replacing a file already there. 0, or an errno value.
int RenameOver(const std::string& from, const std::string& to);

// True when the stream goes to a terminal (a progress bar is worth drawing).
bool IsTerminal(std::FILE* stream);

// Moves the standard output this program was given to a descriptor of its
// own, and points descriptor 1, and with it the C library's stdout, at
// standard error; keeps descriptors 0 to 2 occupied, so that no file opened
// later becomes one of them. own is null when the move failed, wasClosed
// tells that standard output was closed at start (see HostOutput.h).
struct SeparatedOutput
{
  std::FILE* own = nullptr;
  bool wasClosed = false;
};
SeparatedOutput SeparateStandardOutput();

// Output goes out byte for byte: no newline translation on stdout and stderr,
// so the host writes the same text and data everywhere. The text is UTF-8;
// on Windows a console is set to show it so while the host runs.
void UseBinaryStandardStreams();

// This program run again with args and, last, `--reply-channel N`: N names
// a pipe of its own on which the child replies (ReplyChannel). Its standard
// input is a pipe from here; its standard output and errors are this
// program's standard errors, so that what a plug-in in it prints can never be
// taken for a reply. Closing (the destructor) closes both pipes and waits for
// the child to end.
class ChildProcess
{
public:
  // Throws HostError with the reason when the process cannot be started.
  explicit ChildProcess(const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // What the child replies, to read line by line.
  std::FILE* Replies() const { return replies; }
  // Writes one byte to the child's input; false when it is gone.
  bool Send(char byte);

private:
  struct Handles;
  std::unique_ptr<Handles> handles;
  std::FILE* replies = nullptr;
};

// In the child: the reply pipe that `--reply-channel N` names, to write to.
// Throws HostError when N names no open pipe.
std::FILE* ReplyChannel(long long n);

// Reads one byte of this program's standard input; false at its end.
bool ReceiveByte(char& byte);

// A child that ended is reported by a failed write, not by a signal.
void IgnoreBrokenPipes();

// Keeps the calling thread on one CPU while it lives; a negative cpu leaves
// it where it may run. Throws HostError with the reason.
class PinnedToCpu
{
public:
  explicit PinnedToCpu(int cpu);
  ~PinnedToCpu();
  PinnedToCpu(const PinnedToCpu&) = delete;
  PinnedToCpu& operator=(const PinnedToCpu&) = delete;

private:
  struct Saved;
  std::unique_ptr<Saved> saved;
};

// The highest CPU number PinnedToCpu takes.
extern const int kMaxPinnedCpu;
