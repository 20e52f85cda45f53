#include "text/line_reader.h"

#include <cerrno>
#include <cstring>

#include "text/error.h"
#include "text/platform.h"

namespace telmo {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;

std::string Describe(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// The first CR or Ctrl-Z in [begin, end), or end.
const char* FindLineStop(const char* begin, const char* end) {
  const size_t size = static_cast<size_t>(end - begin);
  const void* cr = std::memchr(begin, kCr, size);
  const char* stop = cr != nullptr ? static_cast<const char*>(cr) : end;
  const void* ctrl_z = std::memchr(begin, kCtrlZ, static_cast<size_t>(stop - begin));
  return ctrl_z != nullptr ? static_cast<const char*>(ctrl_z) : stop;
}

}  // namespace

LineReader::~LineReader() {
  Close();
}

void LineReader::Open(const std::filesystem::path& path) {
  Close();
  path_ = path;
  file_ = platform::OpenStream(path, "rb");
  if (file_ == nullptr) {
    throw Error("cannot open input file " + Describe(path) + ": " + std::strerror(errno));
  }
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  pos_ = 0;
  len_ = 0;
  eof_ = false;
}

void LineReader::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  pos_ = 0;
  len_ = 0;
  eof_ = false;
}

bool LineReader::Fill() {
  if (eof_) return false;
  pos_ = 0;
  len_ = std::fread(buffer_.get(), 1, kBufferSize, file_);
  if (len_ == 0) {
    if (std::ferror(file_)) {
      const int error = errno;
      std::clearerr(file_);
      eof_ = true;
      throw Error("cannot read input file " + Describe(path_) + ": " + std::strerror(error));
    }
    eof_ = true;
    return false;
  }
  return true;
}

bool LineReader::AtEnd() {
  if (file_ == nullptr) return true;
  if (pos_ == len_ && !Fill()) return true;
  return buffer_[pos_] == kCtrlZ;
}

void LineReader::ReadInto(std::string* line) {
  if (AtEnd()) return;
  for (;;) {
    const char* begin = buffer_.get() + pos_;
    const char* end = buffer_.get() + len_;
    const char* stop = FindLineStop(begin, end);
    if (line != nullptr) line->append(begin, stop);
    pos_ += static_cast<size_t>(stop - begin);
    if (stop != end) {
      // A Ctrl-Z stays unread: it marks the end of the file for AtEnd.
      if (*stop == kCr) {
        ++pos_;
        if ((pos_ < len_ || Fill()) && buffer_[pos_] == kLf) ++pos_;
      }
      return;
    }
    if (!Fill()) return;
  }
}

void LineReader::ReadLine(std::string& line) {
  line.clear();
  ReadInto(&line);
}

void LineReader::SkipLine() {
  ReadInto(nullptr);
}

}  // namespace telmo
