// A file opened for positioned reads and writes (platform/platform.h), closed when destroyed. Every
// failure throws telmo::Error naming the file; a short read is reported by the returned count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace telmo::dbf {

// What tells whether a file changed between two looks at it.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool linked = false;  // the file still has a name
  bool operator==(const FileStamp&) const = default;
};

class PositionedFile {
 public:
  PositionedFile() = default;
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;
  PositionedFile(PositionedFile&& other) noexcept;
  PositionedFile& operator=(PositionedFile&& other) noexcept;
  ~PositionedFile();

  // Opens an existing file; throws Error when it is missing or cannot be opened.
  static PositionedFile Open(const std::filesystem::path& path, bool read_only);
  // Creates the file, or empties an existing one, for reading and writing.
  static PositionedFile Create(const std::filesystem::path& path);

  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  std::string display_name() const;  // the file name in UTF-8, for messages

  // Reads up to `size` bytes at `offset`; returns the number read (less only at the end of file).
  size_t ReadAt(uint64_t offset, char* data, size_t size) const;
  // Writes all of `data` at `offset`.
  void WriteAt(uint64_t offset, std::string_view data);
  uint64_t Size() const;
  FileStamp Stamp() const;
  void Truncate(uint64_t size);
  void Close();

 private:
  PositionedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  [[noreturn]] void Fail(std::string_view what) const;

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace telmo::dbf
