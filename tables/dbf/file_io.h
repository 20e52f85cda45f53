// A file opened for positioned reads and writes through a FileSystem (platform/file_system.h),
// closed when destroyed. Every failure throws telmo::Error naming the file; a short read is
// reported by the returned count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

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
  PositionedFile(PositionedFile&& other) noexcept = default;
  PositionedFile& operator=(PositionedFile&& other) noexcept = default;
  ~PositionedFile() = default;

  // Opens an existing file of `files`; throws Error when it is missing or cannot be opened.
  // `files` must remain live while the file is open.
  static PositionedFile Open(platform::FileSystem& files, const std::filesystem::path& path,
                             bool read_only);
  // Creates the file, or empties an existing one, for reading and writing.
  static PositionedFile Create(platform::FileSystem& files, const std::filesystem::path& path);

  bool is_open() const { return file_ != nullptr; }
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
  PositionedFile(std::unique_ptr<platform::File> file, std::filesystem::path path)
      : file_(std::move(file)), path_(std::move(path)) {}
  void ThrowIfFailed(std::error_code error, std::string_view what) const;

  std::unique_ptr<platform::File> file_;
  std::filesystem::path path_;
};

}  // namespace telmo::dbf
