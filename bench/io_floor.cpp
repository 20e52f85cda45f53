// The machine's floor for a conversion: reads an input file once and writes a given number of
// bytes to each of a list of new files, nothing more. The conversion benchmarks time this program
// as a whole process, as they time telmo-import, with the sizes of the files a conversion wrote,
// each new file beside the one it stands for, so that the floor reads and writes the same bytes
// through the same file systems.
//
//   build/bench/io_floor INPUT FILE SIZE [FILE SIZE ...]
//
// The input is read from start to end in pieces of kPiece bytes with read(2); every piece is
// written on at once to the output files in order, each file filled to its SIZE before the next
// is begun, with write(2) in pieces of at most kPiece bytes. When the input ends before the output
// is complete, the last piece read is written again until it is. No file is synced. Each FILE
// must not exist yet (it is created, never truncated). Exit code 0 when every input byte was read
// and every output byte written; 1 with one line on standard error otherwise.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = size_t{1} << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "io_floor: %s\n", what.c_str());
  std::exit(1);
}

// Fails naming the system's reason (errno) after what.
[[noreturn]] void FailSystem(const std::string& what) {
  Fail(what + ": " + strerror(errno));
}

struct Output {
  std::string path;
  uint64_t size = 0;
};

// Writes the output files in order from successive pieces of bytes.
// REQUIRES: outputs outlive the writer.
class OutputStream {
 public:
  explicit OutputStream(const std::vector<Output>& outputs) : outputs_(outputs) { OpenNext(); }

  bool Complete() const { return current_ == outputs_.size(); }

  // Writes up to size bytes of data, as many as the outputs still lack.
  void Write(const char* data, size_t size) {
    while (size > 0 && !Complete()) {
      const uint64_t lacking = outputs_[current_].size - written_;
      const size_t piece = lacking < size ? static_cast<size_t>(lacking) : size;
      const ssize_t done = ::write(fd_, data, piece);
      if (done < 0) {
        if (errno == EINTR) continue;
        FailSystem("write " + outputs_[current_].path);
      }
      data += done;
      size -= static_cast<size_t>(done);
      written_ += static_cast<uint64_t>(done);
      if (written_ == outputs_[current_].size) {
        if (::close(fd_) != 0) FailSystem("close " + outputs_[current_].path);
        ++current_;
        OpenNext();
      }
    }
  }

 private:
  // Opens the first output not yet complete; a file of size 0 is created and closed at once.
  void OpenNext() {
    for (; current_ < outputs_.size(); ++current_) {
      const std::string& path = outputs_[current_].path;
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd_ < 0) FailSystem("create " + path);
      written_ = 0;
      if (outputs_[current_].size > 0) return;
      if (::close(fd_) != 0) FailSystem("close " + path);
    }
  }

  const std::vector<Output>& outputs_;
  size_t current_ = 0;
  int fd_ = -1;
  uint64_t written_ = 0;  // bytes of outputs_[current_] written
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: io_floor INPUT FILE SIZE [FILE SIZE ...]\n");
    return 1;
  }
  std::vector<Output> outputs;
  for (int i = 2; i + 1 < argc; i += 2) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long size = std::strtoull(argv[i + 1], &end, 10);
    if (errno != 0 || end == argv[i + 1] || *end != '\0') {
      std::fprintf(stderr, "io_floor: not a size: %s\n", argv[i + 1]);
      return 1;
    }
    outputs.push_back({argv[i], size});
  }

  const int input = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (input < 0) FailSystem(std::string("open ") + argv[1]);
  struct stat status;
  if (::fstat(input, &status) != 0) FailSystem(std::string("stat ") + argv[1]);

  std::vector<char> piece(kPiece);
  OutputStream out(outputs);
  uint64_t read_total = 0;
  size_t last = 0;  // bytes of the last piece read
  for (;;) {
    const ssize_t got = ::read(input, piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      FailSystem(std::string("read ") + argv[1]);
    }
    if (got == 0) break;
    last = static_cast<size_t>(got);
    read_total += last;
    out.Write(piece.data(), last);
  }
  ::close(input);
  if (read_total != static_cast<uint64_t>(status.st_size)) {
    Fail(std::string("read fewer bytes than the size of ") + argv[1]);
  }
  while (!out.Complete()) {
    if (last == 0) {
      Fail(std::string("nothing to write: empty input ") + argv[1]);
    }
    out.Write(piece.data(), last);
  }
  return 0;
}
