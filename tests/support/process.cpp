#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/test_archive.h"

namespace telmo::testing {
namespace fs = std::filesystem;

ProcessOutcome RunBuiltProgram(const std::string& name, const std::vector<std::string>& args,
                               const ProcessOptions& options) {
  const fs::path binary = fs::path(TELMO_BINARY_DIR) / name;
  const fs::path scratch = fs::temp_directory_path();
  const std::string tag =
      std::to_string(::getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path out = scratch / ("telmo-out-" + tag);
  const fs::path err = scratch / ("telmo-err-" + tag);

  std::vector<std::string> argv_text = {binary.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    if (options.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                         static_cast<rlim_t>(*options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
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
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = ReadFile(out);
  outcome.err = ReadFile(err);
  std::error_code ignored;
  fs::remove(out, ignored);
  fs::remove(err, ignored);
  return outcome;
}

int RunShell(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  return ::pclose(pipe);
}

std::optional<IndependentRead> ReadWithDbfread(const fs::path& dbf, const std::string& field) {
  const std::string command =
      "/usr/bin/python3 -c 'import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding=\"cp866\", char_decode_errors=\"strict\")\n"
      "rows = list(t)\n"
      "print(len(rows))\n"
      "for r in rows: print(str(r[sys.argv[2]]).rstrip())' '" +
      dbf.string() + "' '" + field + "' 2>&1";
  std::string text;
  if (RunShell(command, text) != 0) return std::nullopt;
  IndependentRead read;
  size_t begin = 0;
  bool first = true;
  while (begin < text.size()) {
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
