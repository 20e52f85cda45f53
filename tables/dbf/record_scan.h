// Reads a table's records straight from its file, in record order, without the table engine: for
// a run that reads back the sums it has just written, once its tables are written and closed.
// The file is read a large piece at a time. Deleted records are passed over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tables/dbf/dbf_format.h"
#include "tables/dbf/file_io.h"
#include "text/values.h"

namespace telmo::dbf {

class RecordScan {
 public:
  // Throws Error naming the file when it cannot be read or is not a valid table. `files` must
  // remain live while this is in use.
  RecordScan(platform::FileSystem& files, const std::filesystem::path& dbf_path);
  RecordScan(const RecordScan&) = delete;
  RecordScan& operator=(const RecordScan&) = delete;

  // The records the header counts, deleted ones included.
  uint32_t RecordCount() const { return record_count_; }
  // The position of field `name`, or -1 when the table has none.
  int FieldIndex(std::string_view name) const;
  // Moves to the next record not deleted; false at the end.
  bool Next();
  // The current record's value of a numeric field, or of a character field holding a number (0
  // when blank or not a number), and whether a logical field is true.
  Amount AmountOf(int field) const;
  bool IsTrue(int field) const;
  // The stored bytes of a field, blanks around them dropped.
  std::string_view Text(int field) const;

 private:
  std::string_view Bytes(int field) const;

  PositionedFile file_;
  TableLayout layout_;
  uint32_t record_count_ = 0;
  uint32_t next_ = 0;             // records in hand or passed so far
  std::string buffer_;             // the records read last
  const char* records_ = nullptr;  // the records in hand
  size_t in_hand_ = 0;             // their bytes
  size_t at_ = 0;                  // the current record's offset among them
};

}  // namespace telmo::dbf
