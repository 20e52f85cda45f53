/*
 * Starts programs as child processes with standard output and error sent to temporary files, waits
 * for them while polling an optional kill condition, and hands back exit code, signal and texts.
 * RunProgram has a Windows and a POSIX body that report a kill in the same way; RunBuiltProgram
 * only adds the folder and the file name. RunShell reads a command's output through a pipe
 * instead, and ReadWithDbfread uses it to parse what a Python script prints.
 */
#include "tests/support/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/test_archive.h"
#include "files/paths.h"

namespace telmo::testing {
namespace fs = std::filesystem;

namespace {

// The finished program's standard output and error, read from their files, which then go.
void TakeOutputs(const fs::path& out, const fs::path& err, ProcessOutcome& outcome) {
  // ReadFile gives an empty text for a file that was never created, and removal errors are
  // ignored, so an outcome still comes back when there is no output to collect.
  outcome.out = ReadFile(out);
  outcome.err = ReadFile(err);
  std::error_code ignored;
  fs::remove(out, ignored);
  fs::remove(err, ignored);
}

}  // namespace

#ifdef _WIN32

ProcessOutcome RunProgram(const fs::path& binary, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  const fs::path scratch = fs::temp_directory_path();
  // Process id and clock ticks together keep the output files of test programs running at the same
  // time apart.
  const std::string tag =
      std::to_string(GetCurrentProcessId()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path out = scratch / ("telmo-out-" + tag);
  const fs::path err = scratch / ("telmo-err-" + tag);

  // The command line: every argument quoted the way the C runtime splits it again. A quote
  // inside one is escaped with a backslash, and the backslashes right before a quote (one inside,
  // or the closing one, as in "C:\TELMO\") are doubled; other backslashes stand for themselves.
  std::wstring command_line;
  for (const std::wstring& arg : [&] {
         std::vector<std::wstring> all = {binary.wstring()};
         for (const std::string& utf8 : args) all.push_back(PathFromUtf8(utf8).wstring());
         return all;
       }()) {
    if (!command_line.empty()) command_line += L' ';
    command_line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
      } else {
        // `backslashes` counts the run just before this character, which has already been copied
        // once. For a\"b it is 1 at the quote, so two more are added and the result is a\\\"b: an
        // escaped backslash, then an escaped quote.
        if (c == L'"') command_line.append(backslashes + 1, L'\\');
        backslashes = 0;
      }
      command_line += c;
    }
    command_line.append(backslashes, L'\\');
    command_line += L'"';
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto create = [&](const fs::path& file) {
    return CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE out_file = create(out);
  const HANDLE err_file = create(err);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_file;
  startup.hStdError = err_file;
  PROCESS_INFORMATION process{};
  ProcessOutcome outcome;
  // The child inherits the variables set here; they are taken away again once it has started.
  for (const auto& [name, value] : options.environment)
    SetEnvironmentVariableA(name.c_str(), value.c_str());
  // CreateProcessW may write to the command line, hence the mutable buffer. Handle inheritance
  // must be on, or the child could not use the two output files.
  const bool started = CreateProcessW(binary.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  for (const auto& [name, value] : options.environment)
    SetEnvironmentVariableA(name.c_str(), nullptr);
  if (started) {
    for (;;) {
      if (WaitForSingleObject(process.hProcess, 2) == WAIT_OBJECT_0) break;
      if (options.kill_when && options.kill_when()) {
        TerminateProcess(process.hProcess, kKilledExitCode);
        WaitForSingleObject(process.hProcess, INFINITE);
        outcome.signal = kKilledSignal;
        break;
      }
    }
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    // exit_code stays -1 for a killed process, as on POSIX; kKilledExitCode is not passed on to
    // the caller.
    if (outcome.signal == 0) outcome.exit_code = static_cast<int>(exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // These handles do not share deletion, so the files could not be removed while they are open.
  CloseHandle(out_file);
  CloseHandle(err_file);
  TakeOutputs(out, err, outcome);
  return outcome;
}

#else

ProcessOutcome RunProgram(const fs::path& binary, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  const fs::path scratch = fs::temp_directory_path();
  const std::string tag =
      std::to_string(::getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path out = scratch / ("telmo-out-" + tag);
  const fs::path err = scratch / ("telmo-err-" + tag);

  std::vector<std::string> argv_text = {binary.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must stay unchanged until execv; the closing nullptr
  // marks the end of the list.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    // Both the limit and the ignored signal last through execv, so they are set in the child and
    // leave the test process alone. The limit covers the redirected output files too.
    if (options.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                         static_cast<rlim_t>(*options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ProcessOutcome outcome;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (options.kill_when && options.kill_when()) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // An ended child has either exited or been killed by a signal; the field that is not set here
  // keeps its default, -1 or 0.
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  TakeOutputs(out, err, outcome);
  return outcome;
}

#endif

ProcessOutcome RunBuiltProgram(const std::string& name, const std::vector<std::string>& args,
                               const ProcessOptions& options) {
#ifdef _WIN32
  const std::string file = name + ".exe";
#else
  const std::string& file = name;
#endif
  return RunProgram(fs::path(TELMO_BINARY_DIR) / file, args, options);
}

int RunShell(const std::string& command, std::string& output) {
  output.clear();
#ifdef _WIN32
  FILE* pipe = ::_popen(command.c_str(), "r");
#else
  FILE* pipe = ::popen(command.c_str(), "r");
#endif
  if (pipe == nullptr) return -1;
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
#ifdef _WIN32
  return ::_pclose(pipe);
#else
  return ::pclose(pipe);
#endif
}

std::optional<IndependentRead> ReadWithDbfread(const fs::path& dbf, const std::string& field) {
  // The script prints the record count, then one line per record with trailing blanks removed. The
  // path and the field stand between single quotes in the command, so neither may contain one.
  const std::string command =
      "/usr/bin/python3 -c 'import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding=\"cp866\", char_decode_errors=\"strict\")\n"
      "rows = list(t)\n"
      "print(len(rows))\n"
      "for r in rows: print(str(r[sys.argv[2]]).rstrip())' '" +
      dbf.string() + "' '" + field + "' 2>&1";
  std::string text;
  // 2>&1 puts Python's error text into `text`, so the status is checked before stoi sees the first
  // line.
  if (RunShell(command, text) != 0) return std::nullopt;
  IndependentRead read;
  size_t begin = 0;
  bool first = true;
  while (begin < text.size()) {
    // For "2\nA\n\n" the lines are 2, A and an empty one: records becomes 2 and values holds "A"
    // and "", so a blank field still has its place in the list.
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    if (first) {
      read.records = std::stoi(line);
      first = false;
    } else {
      read.values.push_back(line);
    }
    begin = end + 1;
  }
  return read;
}

}  // namespace telmo::testing
