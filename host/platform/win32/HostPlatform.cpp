#include "HostPlatform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include <sndfile.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HostError.h"
#include "Win32Text.h"
#include "platform/InterruptList.h"

const char* const kDefaultPluginFile = "Orbisyn.dll";

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    throw HostError("the command line cannot be read (error " + std::to_string(GetLastError()) + ")");
  std::vector<std::string> args;
  bool valid = true;
  for (int i = 0; i < count && valid; ++i)
  {
    std::string arg;
    valid = NarrowToUtf8(wide[i], wcslen(wide[i]), arg);
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  if (!valid)
    throw HostError("argument " + std::to_string(args.size() - 1) +
                    " of the command line is not valid Unicode (an unpaired surrogate)");
  return args;
}

std::string ExecutableDirectory()
{
  // Long paths are allowed; the buffer grows until the whole path fits.
  std::vector<wchar_t> path(MAX_PATH);
  for (;;)
  {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      return {};
    if (n < path.size())
    {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768)
      return {};
    path.resize(path.size() * 2);
  }
  const std::wstring wide(path.begin(), path.end());
  const size_t separator = wide.find_last_of(L"\\/");
  if (separator == std::wstring::npos)
    return {};
  // The host works in UTF-8 throughout.
  std::string utf8;
  return NarrowToUtf8(wide.data(), separator, utf8) ? utf8 : std::string();
}

std::string JoinPath(const std::string& directory, const std::string& file)
{
  return directory.empty() ? file : directory + "\\" + file;
}

size_t FileNameStart(const std::string& path)
{
  const size_t separator = path.find_last_of("/\\");
  // A drive's current folder, as in C:name, ends at the colon.
  if (separator == std::string::npos)
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
  return separator + 1;
}

long ProcessId()
{
  return static_cast<long>(GetCurrentProcessId());
}

PathKind KindOfPath(const std::string& path)
{
  // Devices such as NUL have no attributes to stat; their handle says what they are.
  HANDLE file = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return PathKind::kMissing;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  const bool folder =
      disk && GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(file);
  return disk && !folder ? PathKind::kRegular : PathKind::kOther;
}

std::string LinkTarget(const std::string& path)
{
  // Links are rare on Windows and need rights to make; the path is taken as it is.
  return path;
}

namespace
{

int ErrnoOf(DWORD error)
{
  switch (error)
  {
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return EACCES;
  case ERROR_PATH_NOT_FOUND:
  case ERROR_FILE_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
    return ENOENT;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  default:
    return EIO;
  }
}

// The path for a wide call; errno is set (EILSEQ) when it has none.
std::wstring WideOrError(const std::string& path)
{
  std::wstring wide = WidePath(path);
  if (wide.empty())
    errno = path.empty() ? ENOENT : EILSEQ;
  return wide;
}

} // namespace

bool SameFile(const std::string& a, const std::string& b)
{
  BY_HANDLE_FILE_INFORMATION info[2] = {};
  const std::string* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i)
  {
    const std::wstring wide = WidePath(*paths[i]);
    if (wide.empty())
      return false;
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    const bool known = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info[i]) &&
                       (info[i].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    if (!known)
      return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::FILE* OpenFile(const std::string& path, const char* mode)
{
  const std::wstring wide = WideOrError(path);
  if (wide.empty())
    return nullptr;
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(wide.c_str(), wideMode.c_str());
}

SNDFILE* OpenSoundFile(const std::string& path, int mode, SF_INFO* info)
{
  // The file is opened here, sharing deletion, so that an interrupt can
  // remove a temporary file while it is being written (libsndfile's own open
  // does not share it), and with no limit on the path's length. libsndfile
  // takes the handle over and closes it in sf_close; the C runtime's slot
  // for it stays taken, one per sound file opened.
  const std::wstring wide = WidePath(path);
  const bool write = mode == SFM_WRITE;
  if (!wide.empty() && (write || mode == SFM_READ))
  {
    HANDLE file = CreateFileW(wide.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), (write ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
      if (fd >= 0)
        return sf_open_fd(fd, mode, info, SF_TRUE);
      CloseHandle(file);
    }
  }
  // Failed: libsndfile's own open fails the same way and says why.
  return sf_wchar_open(wide.c_str(), mode, info);
}

int RemoveFile(const std::string& path)
{
  const std::wstring wide = WideOrError(path);
  if (wide.empty())
    return errno;
  return DeleteFileW(wide.c_str()) ? 0 : ErrnoOf(GetLastError());
}

namespace
{

// Runs on a thread of its own; the default handler after it ends the program.
BOOL WINAPI RemoveListedFiles(DWORD event)
{
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
    interrupt_list::RemoveAll([](const wchar_t* file) { DeleteFileW(file); });
  return FALSE;
}

} // namespace

int ListForInterrupt(const std::string& path)
{
  static const bool installed = SetConsoleCtrlHandler(RemoveListedFiles, TRUE) != 0;
  (void)installed;
  const std::wstring wide = WidePath(path);
  if (wide.empty())
    return -1;
  return interrupt_list::Add(_wcsdup(wide.c_str()));
}

NewFile CreateNewFile(const std::string& path, const std::string* permissionsOf, int& error)
{
  // Windows files carry a read-only flag, no mode bits; a replaced file's
  // attributes travel with the rename.
  (void)permissionsOf;
  const std::wstring wide = WideOrError(path);
  if (wide.empty())
  {
    error = errno;
    return NewFile::kFailed;
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
  {
    const DWORD code = GetLastError();
    error = ErrnoOf(code);
    return error == EEXIST ? NewFile::kExists : NewFile::kFailed;
  }
  CloseHandle(file);
  return NewFile::kCreated;
}

int RenameOver(const std::string& from, const std::string& to)
{
  // rename refuses an existing target on Windows. Both lie in one folder, so
  // the file is never copied: a copy could fail half way and leave a second
  // temporary file at the target.
  const std::wstring source = WideOrError(from), target = WideOrError(to);
  if (source.empty() || target.empty())
    return errno;
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    return 0;
  return ErrnoOf(GetLastError());
}

bool IsTerminal(std::FILE* stream)
{
  return _isatty(_fileno(stream)) != 0;
}

namespace
{

UINT consoleCodePage = 0; // the console's own, given back at exit

void RestoreConsoleCodePage()
{
  SetConsoleOutputCP(consoleCodePage);
}

} // namespace

void UseBinaryStandardStreams()
{
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Everything the host prints is UTF-8; a console shows it as such while
  // the host runs, and has its own code page back afterwards.
  consoleCodePage = GetConsoleOutputCP();
  if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit(RestoreConsoleCodePage);
}

namespace
{

bool IsOpen(int fd)
{
  const intptr_t handle = _get_osfhandle(fd);
  return handle != -1 && handle != -2;
}

} // namespace

SeparatedOutput SeparateStandardOutput()
{
  SeparatedOutput result;
  result.wasClosed = !IsOpen(1);
  for (int fd = 0; fd <= 2; ++fd)
  {
    if (IsOpen(fd))
      continue;
    const int nul = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (nul < 0)
      return result;
    if (nul != fd)
    {
      _dup2(nul, fd);
      _close(nul);
    }
  }
  std::fflush(stdout);
  const int own = _dup(1);
  if (own < 0)
    return result;
  _setmode(own, _O_BINARY);
  std::FILE* out = _fdopen(own, "wb");
  if (out == nullptr || _dup2(2, 1) != 0)
  {
    if (out != nullptr)
      std::fclose(out);
    else
      _close(own);
    return result;
  }
  // Plug-ins that write to the process's standard output handle directly
  // reach standard errors too.
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  result.own = out;
  return result;
}

namespace
{

std::string LastError(const char* what)
{
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

} // namespace

struct ChildProcess::Handles
{
  HANDLE process = nullptr;
  HANDLE input = nullptr;
};

ChildProcess::ChildProcess(const std::vector<std::string>& args) : handles(std::make_unique<Handles>())
{
  const std::wstring program = ThisProgramPath();
  if (program.empty())
    throw HostError(LastError("GetModuleFileName"));

  // The child's ends are inheritable; ours are not. Its standard output and
  // errors are a copy of ours for errors, made inheritable whatever ours is.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE childInput = nullptr, toChild = nullptr, fromChild = nullptr, childReplies = nullptr, childErrors = nullptr;
  if (!CreatePipe(&childInput, &toChild, &inherit, 0))
    throw HostError(LastError("CreatePipe"));
  if (!CreatePipe(&fromChild, &childReplies, &inherit, 0))
  {
    CloseHandle(childInput);
    CloseHandle(toChild);
    throw HostError(LastError("CreatePipe"));
  }
  SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  if (errors != nullptr && errors != INVALID_HANDLE_VALUE)
    DuplicateHandle(GetCurrentProcess(), errors, GetCurrentProcess(), &childErrors, 0, TRUE, DUPLICATE_SAME_ACCESS);

  std::wstring line;
  AppendQuotedArgument(line, program);
  for (const std::string& arg : args)
    AppendQuotedArgument(line, WidenUtf8(arg));
  // An inherited handle keeps its value in the child.
  AppendQuotedArgument(line, L"--reply-channel");
  AppendQuotedArgument(line, std::to_wstring(reinterpret_cast<uintptr_t>(childReplies)));

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childErrors;
  startup.hStdError = childErrors;
  PROCESS_INFORMATION info = {};
  const BOOL started =
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  const std::string startError = started ? std::string() : LastError("CreateProcess");
  CloseHandle(childInput);
  CloseHandle(childReplies);
  if (childErrors != nullptr)
    CloseHandle(childErrors);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(fromChild), _O_RDONLY | _O_BINARY);
  replies = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
  handles->input = toChild;
  if (started)
  {
    CloseHandle(info.hThread);
    handles->process = info.hProcess;
  }
  if (!started || replies == nullptr)
  {
    if (replies != nullptr)
      std::fclose(replies);
    else if (fd >= 0)
      _close(fd);
    else
      CloseHandle(fromChild);
    CloseHandle(toChild);
    if (handles->process)
    {
      WaitForSingleObject(handles->process, INFINITE);
      CloseHandle(handles->process);
    }
    throw HostError(started ? std::string("its replies cannot be read") : startError);
  }
}

ChildProcess::~ChildProcess()
{
  CloseHandle(handles->input);
  if (replies != nullptr)
    std::fclose(replies);
  if (handles->process)
  {
    WaitForSingleObject(handles->process, INFINITE);
    CloseHandle(handles->process);
  }
}

bool ChildProcess::Send(char byte)
{
  DWORD written = 0;
  return WriteFile(handles->input, &byte, 1, &written, nullptr) && written == 1;
}

std::FILE* ReplyChannel(long long n)
{
  const HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(n));
  if (n <= 0 || GetFileType(pipe) != FILE_TYPE_PIPE)
    throw HostError("--reply-channel: no reply pipe " + std::to_string(n));
  SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(pipe), _O_WRONLY | _O_BINARY);
  std::FILE* channel = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (channel == nullptr)
    throw HostError("--reply-channel: the pipe cannot be written");
  return channel;
}

bool ReceiveByte(char& byte)
{
  return _read(_fileno(stdin), &byte, 1) == 1;
}

void IgnoreBrokenPipes() {}

// One processor group: a thread's affinity mask holds 64 CPUs.
const int kMaxPinnedCpu = 63;

struct PinnedToCpu::Saved
{
  DWORD_PTR mask;
};

PinnedToCpu::PinnedToCpu(int cpu)
{
  if (cpu < 0)
    return;
  const DWORD_PTR before = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(1) << cpu);
  if (before == 0)
    throw HostError("no such CPU (error " + std::to_string(GetLastError()) + ")");
  saved = std::make_unique<Saved>(Saved{before});
}

PinnedToCpu::~PinnedToCpu()
{
  if (saved)
    SetThreadAffinityMask(GetCurrentThread(), saved->mask);
}
