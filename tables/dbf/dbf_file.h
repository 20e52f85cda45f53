// One dBASE III table file: its structure, and records read and written in place by number.
// Appending writes the record with the end-of-file byte behind it and then the header's record
// count, so a process killed at any moment leaves a file whose header counts only records that
// are fully written; an append that fails is taken back, leaving the file as it was. Sequential
// reads go through a read-ahead block; every write drops it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tables/dbf/dbf_format.h"
#include "tables/dbf/file_io.h"

namespace telmo::dbf {

class DbfFile {
 public:
  DbfFile() = default;

  // Opens and validates the table; throws Error naming the file when it is missing, unreadable,
  // not a dBASE III table, or shorter than its header and records.
  static DbfFile Open(const std::filesystem::path& path, bool read_only);
  // Writes an empty table with `layout` (replacing an existing file) and leaves it open.
  static DbfFile Create(const std::filesystem::path& path, const TableLayout& layout);

  bool is_open() const { return file_.is_open(); }
  const TableLayout& layout() const { return layout_; }
  uint32_t record_count() const { return record_count_; }
  bool read_only() const { return read_only_; }
  const std::filesystem::path& path() const { return file_.path(); }
  std::string display_name() const { return file_.display_name(); }

  // Reads record `recno` (1..record_count) into `out` (record_length bytes).
  void Read(uint32_t recno, char* out);
  // Rewrites record `recno` (1..record_count) with `record` (record_length bytes).
  void Write(uint32_t recno, std::string_view record);
  // Writes `record` as a new last record and returns its number.
  uint32_t Append(std::string_view record);
  // Forgets the read-ahead block, so the next read sees what is in the file now.
  void DropReadAhead() { block_records_ = 0; }
  void Close();

 private:
  uint64_t OffsetOf(uint32_t recno) const;
  void RequireWritable() const;

  PosixFile file_;
  TableLayout layout_;
  uint32_t record_count_ = 0;
  bool read_only_ = true;
  std::string block_;  // read-ahead: records block_first_ .. block_first_ + block_records_ - 1
  uint32_t block_first_ = 0;
  uint32_t block_records_ = 0;
  uint32_t last_read_ = 0;
  std::string append_buffer_;
};

}  // namespace telmo::dbf
