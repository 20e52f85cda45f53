#include "text/line_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/error.h"
#include "text/byte_marks.h"
#include "text/codepage.h"
#include "text/path_text.h"

namespace telmo {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF in UTF-8

// The byte that ends a line.
char LineStop(LineEnd line_end) {
  return line_end == LineEnd::kCr ? kCr : kLf;
}

}  // namespace

std::string_view ReadableText(std::string_view bytes) {
  return bytes.substr(0, bytes.find(kCtrlZ));
}

LineEnd LineEndOf(std::string_view readable) {
  return readable.find(kCr) != std::string_view::npos ? LineEnd::kCr : LineEnd::kLf;
}

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  const std::string_view text = ReadableText(bytes);
  const LineEnd line_end = LineEndOf(text);
  const char stop = LineStop(line_end);
  std::vector<std::string_view> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t at = text.find(stop, begin);
    if (at == std::string_view::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, at - begin));
    begin = at + 1;
    if (line_end == LineEnd::kCr && begin < text.size() && text[begin] == kLf) ++begin;
  }
  return lines;
}

std::string Cp1251FromUtf8Text(std::string_view readable) {
  if (readable.starts_with(kByteOrderMark)) readable.remove_prefix(kByteOrderMark.size());
  return Cp1251FromUtf8(readable);
}

LineReader::~LineReader() {
  Close();
}

void LineReader::Open(platform::FileSystem& files, const std::filesystem::path& path) {
  Close();
  path_ = path;
  ThrowIfFailed(files.Open(path, platform::OpenMode::kReadOnly, file_),
                "не удаётся открыть файл " + QuotedPath(path));
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  pos_ = 0;
  len_ = 0;
  ctrl_z_ = 0;
  eof_ = false;
  line_end_.reset();
  coding_ = LineCoding::kBytes;
  at_first_line_ = true;
}

void LineReader::Open(platform::FileSystem& files, const std::filesystem::path& path,
                      LineEnd line_end, LineCoding coding) {
  Open(files, path);
  line_end_ = line_end;
  coding_ = coding;
}

void LineReader::Close() {
  file_.reset();
  offset_ = 0;
  pos_ = 0;
  len_ = 0;
  ctrl_z_ = 0;
  eof_ = false;
}

bool LineReader::Fill() {
  if (eof_) return false;
  pos_ = 0;
  const std::error_code error = file_->ReadAt(offset_, buffer_.get(), kBufferSize, len_);
  if (error) {
    len_ = 0;
    ctrl_z_ = 0;
    eof_ = true;
    throw FileError(error, "не удаётся прочитать файл " + QuotedPath(path_));
  }
  offset_ += len_;
  ctrl_z_ = ReadableText(std::string_view(buffer_.get(), len_)).size();
  if (len_ == 0) {
    eof_ = true;
    return false;
  }
  return true;
}

void LineReader::SettleLineEnd() {
  line_end_ = LineEnd::kLf;
  int fills = 0;
  while (Fill()) {
    ++fills;
    line_end_ = LineEndOf(std::string_view(buffer_.get(), ctrl_z_));
    if (*line_end_ == LineEnd::kCr || ctrl_z_ < len_) {  // a CR, or the end of what is read
      if (fills == 1) return;  // the buffer holds the file's first bytes: read on from there
      break;
    }
  }
  offset_ = 0;
  pos_ = 0;
  len_ = 0;
  ctrl_z_ = 0;
  eof_ = false;
}

LineEnd LineReader::line_end() {
  if (!line_end_) SettleLineEnd();
  return *line_end_;
}

bool LineReader::AtEndOfBuffer() {
  if (file_ == nullptr) return true;
  if (!line_end_) SettleLineEnd();
  if (pos_ == len_ && !Fill()) return true;
  return buffer_[pos_] == kCtrlZ;
}

std::string_view LineReader::ReadNextLine() {
  if (AtEnd()) return {};
  char* text;
  size_t size;
  if (!LineInBuffer(text, size)) {
    long_line_.clear();
    ReadBytesInto(&long_line_);
    text = long_line_.data();
    size = long_line_.size();
  }
  const bool first_line = at_first_line_;
  at_first_line_ = false;
  if (coding_ != LineCoding::kUtf8) return {text, size};
  if (first_line && std::string_view(text, size).starts_with(kByteOrderMark)) {
    text += kByteOrderMark.size();
    size -= kByteOrderMark.size();
  }
  // Converted where it stands: 1251 text is never longer than its UTF-8.
  return {text, Cp1251FromUtf8InPlace(std::span<char>(text, size))};
}

void LineReader::ReadBytesInto(std::string* line) {
  const char line_stop = LineStop(*line_end_);
  for (;;) {
    const char* begin = buffer_.get() + pos_;
    const char* end = buffer_.get() + len_;
    // Reading never passes a Ctrl-Z, so the first one in the buffer bounds the search.
    const char* limit = buffer_.get() + ctrl_z_;
    const void* found = std::memchr(begin, line_stop, static_cast<size_t>(limit - begin));
    const char* stop = found != nullptr ? static_cast<const char*>(found) : limit;
    if (line != nullptr) line->append(begin, static_cast<size_t>(stop - begin));
    pos_ += static_cast<size_t>(stop - begin);
    if (stop != end) {
      // A Ctrl-Z stays unread: it marks the end of the file for AtEnd.
      if (*stop == line_stop) {
        ++pos_;
        if (line_stop == kCr && (pos_ < len_ || Fill()) && buffer_[pos_] == kLf) ++pos_;
      }
      return;
    }
    if (!Fill()) return;
  }
}

void LineReader::TakeLongLine(std::string& text, std::string_view line) {
  const size_t offset = static_cast<size_t>(line.data() - long_line_.data());
  const size_t size = line.size();
  text.swap(long_line_);
  text.erase(0, offset);
  text.resize(size);
}

void LineReader::SkipLine() {
  if (AtEnd()) return;
  ReadBytesInto(nullptr);
  at_first_line_ = false;
}

int64_t LineReader::SkipLines(Utf8Check* check) {
  if (AtEnd()) return 0;
  at_first_line_ = false;
  const char line_stop = LineStop(*line_end_);
  int64_t lines = 0;
  bool tail = false;      // bytes of a line not ended yet
  bool after_cr = false;  // a CR ended the bytes passed over: an LF next belongs to it
  for (;;) {
    if (pos_ == len_ && !Fill()) break;
    const char* begin = buffer_.get() + pos_;
    const char* const end = buffer_.get() + len_;
    const char* const limit = buffer_.get() + ctrl_z_;
    if (check != nullptr) check->Add(std::string_view(begin, static_cast<size_t>(limit - begin)));
    if (after_cr && begin < limit && *begin == kLf) ++begin;
    after_cr = false;
    const size_t ended = CountByte(begin, limit, line_stop);
    if (ended > 0) {
      lines += static_cast<int64_t>(ended);
      const char* rest = limit;
      while (*(rest - 1) != line_stop) --rest;
      if (line_stop == kCr) {
        if (rest == limit) {
          after_cr = true;
        } else if (*rest == kLf) {
          ++rest;
        }
      }
      tail = rest < limit;
    } else if (begin < limit) {
      tail = true;
    }
    pos_ = static_cast<size_t>(limit - buffer_.get());
    if (limit != end) break;  // a Ctrl-Z ends the file for reading
  }
  return lines + (tail ? 1 : 0);
}

}  // namespace telmo
