// The validator's needs of the operating system on Windows. A process cannot
// fork here: each check's process is this program started again with the
// run's options and the number of the check it is to run, writing its lines
// to an inherited pipe.

#include "ValidatorPlatform.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "Win32Text.h"

namespace validator_platform
{
namespace
{

HANDLE resultHandle = nullptr;

std::string LastError(const char* what)
{
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// What a check's process ended with, when not with its result.
std::string DescribeExit(DWORD code)
{
  switch (code)
  {
  case 0:
    return {};
  case EXCEPTION_ACCESS_VIOLATION:
    return "crashed (access violation)";
  case EXCEPTION_STACK_OVERFLOW:
    return "crashed (stack overflow)";
  case EXCEPTION_ILLEGAL_INSTRUCTION:
    return "crashed (illegal instruction)";
  case EXCEPTION_INT_DIVIDE_BY_ZERO:
    return "crashed (integer division by zero)";
  case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
  case EXCEPTION_DATATYPE_MISALIGNMENT:
  case EXCEPTION_IN_PAGE_ERROR:
  case EXCEPTION_PRIV_INSTRUCTION:
  case EXCEPTION_BREAKPOINT:
  case EXCEPTION_NONCONTINUABLE_EXCEPTION:
  case STATUS_HEAP_CORRUPTION:
  case STATUS_STACK_BUFFER_OVERRUN:
  {
    char text[64];
    std::snprintf(text, sizeof text, "crashed (exception 0x%08lX)", static_cast<unsigned long>(code));
    return text;
  }
  default:
    // abort() and std::terminate end with 3.
    return "crashed or exited without a result (exit code " + std::to_string(code) + ")";
  }
}

// A crash in a check's process ends it with the exception's code, without a
// debugger or a dialog.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*)
{
  return EXCEPTION_EXECUTE_HANDLER;
}

std::vector<std::string> ChildArguments(const ValidatorOptions& options, int index, HANDLE channel)
{
  std::vector<std::string> args = {"--plugin",
                                   options.pluginPath,
                                   "validate",
                                   "--strictness",
                                   std::to_string(options.strictness),
                                   "--seed",
                                   std::to_string(options.seed),
                                   "--run-check",
                                   std::to_string(index),
                                   "--result-channel",
                                   std::to_string(reinterpret_cast<uintptr_t>(channel))};
  if (options.skipEditor)
    args.push_back("--skip-editor");
  return args;
}

} // namespace

void SetResultChannel(uint64_t channel)
{
  resultHandle =
      channel == 0 ? GetStdHandle(STD_OUTPUT_HANDLE) : reinterpret_cast<HANDLE>(static_cast<uintptr_t>(channel));
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnCrash);
}

void WriteLine(const std::string& line)
{
  const std::string text = line + '\n';
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0)
  {
    DWORD written = 0;
    if (!WriteFile(resultHandle, p, static_cast<DWORD>(left), &written, nullptr) || written == 0)
      return;
    p += written;
    left -= written;
  }
}

void EndChild()
{
  std::fflush(nullptr);
  // At once: what the check left behind (threads of the plug-in's, its
  // library) is not run down.
  TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);
}

ChildEnd RunChild(const ValidatorOptions& options, int index, const std::function<void()>&,
                  const std::function<void(const std::string&)>& onLine, std::chrono::seconds limit)
{
  const std::wstring program = ThisProgramPath();
  if (program.empty())
    throw std::runtime_error(LastError("GetModuleFileName"));
  // The child's end of the pipe is inheritable, ours is not.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE fromChild = nullptr, childEnd = nullptr;
  if (!CreatePipe(&fromChild, &childEnd, &inherit, 0))
    throw std::runtime_error(LastError("CreatePipe"));
  SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);

  std::wstring line;
  AppendQuotedArgument(line, program);
  for (const std::string& arg : ChildArguments(options, index, childEnd))
    AppendQuotedArgument(line, WidenUtf8(arg));
  std::fflush(nullptr);
  // What the plug-in prints goes to stderr, never into the report on
  // stdout: the child's stdout is this process's stderr.
  HANDLE errorCopy = nullptr;
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE)
    DuplicateHandle(GetCurrentProcess(), error, GetCurrentProcess(), &errorCopy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = errorCopy;
  startup.hStdError = errorCopy;
  PROCESS_INFORMATION info = {};
  // Starting a process can fail for a moment on a loaded system (wine then
  // reports an internal error); that is no finding of the plug-in's, so the
  // start is tried a few times before it is given up.
  BOOL started = FALSE;
  std::string startError;
  for (int attempt = 0; attempt < 5 && !started; ++attempt)
  {
    if (attempt > 0)
      Sleep(100);
    started =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    if (!started)
      startError = LastError("CreateProcess");
  }
  CloseHandle(childEnd);
  if (errorCopy != nullptr)
    CloseHandle(errorCopy);
  if (!started)
  {
    CloseHandle(fromChild);
    throw std::runtime_error("cannot start a check's process: " + startError);
  }
  CloseHandle(info.hThread);

  // Anonymous pipes have no timed read: what is there is read, and between
  // reads the process is waited for a little.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string pending;
  ChildEnd end;
  char buffer[4096];
  bool exited = false;
  for (;;)
  {
    DWORD available = 0;
    if (!PeekNamedPipe(fromChild, nullptr, 0, nullptr, &available, nullptr))
      break; // every writer is gone: the process has ended
    if (available > 0)
    {
      DWORD got = 0;
      if (!ReadFile(fromChild, buffer, static_cast<DWORD>(std::min<size_t>(available, sizeof buffer)), &got, nullptr) ||
          got == 0)
        break;
      pending.append(buffer, got);
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;)
      {
        const std::string text = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        onLine(text);
      }
      continue;
    }
    if (exited)
      break; // ended, and everything it wrote is read
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
    {
      end.hung = true;
      TerminateProcess(info.hProcess, 1);
      break;
    }
    exited = WaitForSingleObject(info.hProcess, static_cast<DWORD>(std::min<long long>(left, 20))) == WAIT_OBJECT_0;
  }
  CloseHandle(fromChild);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  if (!end.hung)
    end.how = DescribeExit(code);
  return end;
}

std::string ProvideWindowManagerAtoms()
{
  return {}; // Win32 windows need no window manager's atoms
}

bool IsRegularFile(const std::string& path)
{
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
}

// Wine's working-set figures do not follow what the process touches, so
// this is the committed memory that is not a loaded image (the heaps, and
// mapped sections such as an editor's bitmaps), found by walking the
// address space.
size_t ProcessMemoryBytes()
{
  size_t total = 0;
  MEMORY_BASIC_INFORMATION region = {};
  for (const uint8_t* p = nullptr; VirtualQuery(p, &region, sizeof region) == sizeof region;
       p = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize)
    if (region.State == MEM_COMMIT && region.Type != MEM_IMAGE)
      total += region.RegionSize;
  return total;
}

const char* const kProcessMemoryName = "committed memory";

GuardedPages::GuardedPages(size_t bytes)
{
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  const size_t dataPages = (bytes + page - 1) / page + 1;
  size = (dataPages + 1) * page;
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr)
    throw std::runtime_error("cannot map a guard page");
  base = static_cast<uint8_t*>(p);
  end = base + dataPages * page;
  DWORD was = 0;
  VirtualProtect(end, page, PAGE_NOACCESS, &was);
}

GuardedPages::~GuardedPages()
{
  VirtualFree(base, 0, MEM_RELEASE);
}

} // namespace validator_platform
