// Reads an input file line by line the way every mode reads it:
//  - a line is the run of bytes up to the next CR; an LF right after the CR is consumed with it;
//    an LF without a CR before it is an ordinary byte of the line (an LF-only file is one line);
//  - the file is at its end at its physical end or when the next byte is Ctrl-Z (26); nothing
//    after a Ctrl-Z is ever read;
//  - a last line without CR is still a line; lines have no length limit; bytes are not converted.
// The file is streamed through a fixed buffer; memory grows only with the longest line.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace telmo {

class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens the file at its first line; throws Error naming the file when it cannot be opened.
  void Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // True when no further line can be read (also when the file is not open).
  bool AtEnd();

  // Reads the next line into `line` (emptied when at the end). Throws Error naming the file on a
  // read error.
  void ReadLine(std::string& line);
  // Passes over the next line like ReadLine without keeping its bytes (for counting lines).
  void SkipLine();

 private:
  bool Fill();  // refills the buffer; false at the physical end
  // Reads up to the end of the current line, appending its bytes to `line` unless it is null.
  void ReadInto(std::string* line);

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
};

}  // namespace telmo
