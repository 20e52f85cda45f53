// Runs a built program as a child process, optionally under a file-size limit or killed
// once a condition holds, and reads tables with the independent reader (python3 dbfread).
#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace telmo::testing {

// The `signal` of a process killed through kill_when; on Windows, where there are no signals, the
// process is terminated and reported with the same value.
#ifdef _WIN32
constexpr int kKilledSignal = 9;
constexpr unsigned kKilledExitCode = 137;
#else
constexpr int kKilledSignal = SIGKILL;
#endif

struct ProcessOutcome {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // RLIMIT_FSIZE for the child, with SIGXFSZ ignored, so a write past it fails like a full disk
  // (not on Windows, which has no such limit).
  std::optional<long> file_size_limit;
  // Polled every few milliseconds while the child runs; when it returns true the child is
  // killed with SIGKILL.
  std::function<bool()> kill_when;
  // Variables set in the child's environment, beside those it inherits.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Runs the program file `binary` with `args`.
ProcessOutcome RunProgram(const std::filesystem::path& binary, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// Runs the built program `name` ("telmo-import", "telmo-dbf") with `args`.
ProcessOutcome RunBuiltProgram(const std::string& name, const std::vector<std::string>& args,
                               const ProcessOptions& options = {});

// Runs a shell command line and collects its standard output; returns the wait status (0 when
// the command succeeded, -1 when it could not be started).
int RunShell(const std::string& command, std::string& output);

// The record count and the values of `field` of every record, as python3 dbfread reads the
// table (text decoded from code page 866). nullopt when the reader fails on the file.
struct IndependentRead {
  int records = 0;
  std::vector<std::string> values;  // UTF-8
};
std::optional<IndependentRead> ReadWithDbfread(const std::filesystem::path& dbf,
                                               const std::string& field);

}  // namespace telmo::testing
