// Reads an input file line by line the way every mode reads it:
//  - a file that holds a CR before its end has its lines ended by CR: a line is the run of bytes
//    up to the next CR, an LF right after the CR is consumed with it, and an LF without a CR
//    before it is an ordinary byte of the line;
//  - a file that holds no CR at all (tools that write Unix line ends) has its lines ended by LF;
//  - the file is at its end at its physical end or when the next byte is Ctrl-Z (26); nothing
//    after a Ctrl-Z is ever read, so a CR there does not count;
//  - a last line without its line end is still a line; lines have no length limit; bytes are not
//    converted, unless the file is opened as UTF-8 (LineCoding): then each line is converted to
//    Windows-1251 as it is read. Line ends and Ctrl-Z are the same bytes in both, and no UTF-8
//    sequence holds them, so the lines are the same either way.
// The file is streamed through a fixed buffer; memory grows only with the longest line. Which
// line end applies is settled before the first line by looking for a CR: a file with CR line
// ends shows one in its first line, while a file without any is read once more to the end (or
// the caller names the line end found by an earlier opening of the same file).
// The same rules cut text held in memory (SplitLines), for a caller that has a file's first bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace telmo {

// What ends the lines of a file.
enum class LineEnd {
  kCr,  // CR, with an LF right after it consumed too
  kLf,  // LF: the file holds no CR
};

// How the bytes of a file's lines become the text read.
enum class LineCoding {
  kBytes,  // as they are
  kUtf8,   // UTF-8, converted to Windows-1251 (Cp1251FromUtf8); a byte-order mark that opens the
           // file is dropped
};

class Utf8Check;

// The bytes of `bytes` that are read: those before its first Ctrl-Z.
std::string_view ReadableText(std::string_view bytes);
// What ends the lines of a file whose readable bytes are, or begin with, `readable`: kCr as soon
// as they hold a CR.
LineEnd LineEndOf(std::string_view readable);
// The lines of a file that holds exactly `bytes`, as LineReader reads them; views into `bytes`.
std::vector<std::string_view> SplitLines(std::string_view bytes);
// The text of a file whose readable bytes are, or begin with, `readable`, as LineReader reads it
// in LineCoding::kUtf8: converted to 1251, without a byte-order mark at its start.
std::string Cp1251FromUtf8Text(std::string_view readable);

class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens the file of `files` at its first line; throws Error naming the file when it cannot be
  // opened. The line end is settled by the first read. `files` must remain live while it is open.
  void Open(platform::FileSystem& files, const std::filesystem::path& path);
  // The same with the line end known already, from an opening of the same file, and the lines
  // read in `coding`.
  void Open(platform::FileSystem& files, const std::filesystem::path& path, LineEnd line_end,
            LineCoding coding = LineCoding::kBytes);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // True when no further line can be read (also when the file is not open).
  bool AtEnd() { return pos_ < ctrl_z_ ? false : AtEndOfBuffer(); }

  // Reads the next line and returns it (empty when at the end): a view into the reader's own
  // memory, valid until the next read, Open or Close. A line that lies whole in the buffer is
  // not copied. Throws Error naming the file on a read error.
  std::string_view NextLine() {
    char* text;
    size_t size;
    if (coding_ == LineCoding::kBytes && pos_ < ctrl_z_ && LineInBuffer(text, size)) {
      at_first_line_ = false;
      return {text, size};
    }
    return ReadNextLine();
  }
  // The same, appending the line to `text` instead (nothing when at the end). A line read across
  // fills is handed over to an empty `text` rather than copied.
  void AppendLine(std::string& text) {
    const std::string_view line = NextLine();
    if (text.empty() && InLongLine(line)) {
      TakeLongLine(text, line);
    } else {
      text.append(line);
    }
  }
  // The same, into `line` instead.
  void ReadLine(std::string& line) {
    line.clear();
    AppendLine(line);
  }
  // Passes over the next line like ReadLine without keeping its bytes (for counting lines).
  void SkipLine();
  // Passes over every line left, as SkipLine until AtEnd, and returns how many there were;
  // counted a buffer at a time. Every byte passed over that is read (up to a Ctrl-Z) is also
  // added to `check` unless it is null, so one pass counts the lines and tells the code page.
  int64_t SkipLines(Utf8Check* check = nullptr);

  // What ends the lines of the open file. REQUIRES: IsOpen().
  LineEnd line_end();
  // How the lines of the open file are read, as Open was told.
  LineCoding coding() const { return coding_; }

 private:
  bool Fill();  // refills the buffer; false at the physical end
  // AtEnd once the buffer holds no readable byte more: refills it.
  bool AtEndOfBuffer();
  // Mostly the next line and the byte after its end are in the buffer: then reads the line where
  // it is, into `text` and `size`. False (nothing read) when not. REQUIRES: pos_ < ctrl_z_.
  bool LineInBuffer(char*& text, size_t& size) {
    const char line_stop = *line_end_ == LineEnd::kCr ? '\r' : '\n';
    char* const begin = buffer_.get() + pos_;
    const char* const found =
        static_cast<const char*>(std::memchr(begin, line_stop, ctrl_z_ - pos_));
    if (found == nullptr || found + 1 == buffer_.get() + len_) return false;
    text = begin;
    size = static_cast<size_t>(found - begin);
    pos_ += size + 1;
    if (line_stop == '\r' && buffer_[pos_] == '\n') ++pos_;
    return true;
  }
  // NextLine in every case: a line across fills, or of UTF-8.
  std::string_view ReadNextLine();
  // True when `line` lies in long_line_.
  bool InLongLine(std::string_view line) const {
    return !line.empty() && !std::less<const char*>()(line.data(), long_line_.data()) &&
           std::less<const char*>()(line.data(), long_line_.data() + long_line_.size());
  }
  // Makes `text` hold `line`, which lies in long_line_, by taking over long_line_'s memory.
  void TakeLongLine(std::string& text, std::string_view line);
  // Settles line_end_ by looking for a CR up to the end of the file and leaves the file at its
  // first byte.
  void SettleLineEnd();
  // Reads up to the end of the current line, appending its bytes as they are to `line` unless it
  // is null.
  void ReadBytesInto(std::string* line);

  std::unique_ptr<platform::File> file_;
  uint64_t offset_ = 0;  // of the next read
  std::filesystem::path path_;
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  size_t ctrl_z_ = 0;      // the first Ctrl-Z in the buffer, or len_; pos_ below it: a byte to read
  std::string long_line_;  // a line that does not lie whole in the buffer, read across fills
  bool eof_ = false;
  std::optional<LineEnd> line_end_;  // unknown until the first read
  LineCoding coding_ = LineCoding::kBytes;
  bool at_first_line_ = true;  // no line has been read yet (where a byte-order mark may stand)
};

}  // namespace telmo
