#include "tables/dbf/file_io.h"

#include <utility>

#include "platform/error.h"

namespace telmo::dbf {

PositionedFile PositionedFile::Open(platform::FileSystem& files, const std::filesystem::path& path,
                                    bool read_only) {
  std::unique_ptr<platform::File> file;
  telmo::ThrowIfFailed(
      files.Open(path, read_only ? platform::OpenMode::kReadOnly : platform::OpenMode::kReadWrite,
                 file),
      "не удаётся открыть " + path.string());
  return PositionedFile(std::move(file), path);
}

PositionedFile PositionedFile::Create(platform::FileSystem& files,
                                      const std::filesystem::path& path) {
  std::unique_ptr<platform::File> file;
  telmo::ThrowIfFailed(files.Open(path, platform::OpenMode::kCreate, file),
                       "не удаётся создать " + path.string());
  return PositionedFile(std::move(file), path);
}

std::string PositionedFile::display_name() const {
  return path_.filename().string();
}

void PositionedFile::ThrowIfFailed(std::error_code error, std::string_view what) const {
  if (error) throw FileError(error, std::string(what) + " " + path_.string());
}

size_t PositionedFile::ReadAt(uint64_t offset, char* data, size_t size) const {
  size_t read = 0;
  ThrowIfFailed(file_->ReadAt(offset, data, size, read), "не удаётся прочитать");
  return read;
}

void PositionedFile::WriteAt(uint64_t offset, std::string_view data) {
  ThrowIfFailed(file_->WriteAt(offset, data), "не удаётся записать");
}

uint64_t PositionedFile::Size() const {
  return Stamp().size;
}

FileStamp PositionedFile::Stamp() const {
  platform::FileStatus status;
  ThrowIfFailed(file_->Status(status), "не удаётся узнать размер");
  return FileStamp{status.size, status.modified_ns, status.linked};
}

void PositionedFile::Truncate(uint64_t size) {
  ThrowIfFailed(file_->Truncate(size), "не удаётся укоротить");
}

void PositionedFile::Close() {
  if (file_ != nullptr) {
    const std::unique_ptr<platform::File> file = std::move(file_);
    ThrowIfFailed(file->Close(), "не удаётся закрыть");
  }
}

}  // namespace telmo::dbf
