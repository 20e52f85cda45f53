// The output table components: each opens one table of the post-box folder and prepares it in
// its after-open handler (deleted filter and OEM translation on; for the indexed ones, the index
// file deleted and built afresh over the present records).
#pragma once

#include <string>
#include <string_view>

#include "tables/dbf/table.h"

namespace telmo {

enum class AfterOpen {
  kIndexed,  // deleted filter, OEM translation, index rebuilt and set as order 1
  kPlain,    // deleted filter and OEM translation, no index
};

class TableComponent : public dbf::Table {
 public:
  // `post_box_dir` is the run's PostBoxDir; the index file is built there.
  TableComponent(AfterOpen after_open, std::string index_file, std::string key_expression,
                 const std::string& post_box_dir);

  std::string Folder;     // 1251, backslash form, e.g. "/arch\Post_box\"
  std::string TableName;  // 1251, e.g. "ZSPI0301.DBF"

  // Opens Folder + TableName and runs the after-open handler. Throws Error naming the file.
  void Activate();
  // Closes; the records gathered since the last write are written when the table is opened
  // again, at the end of the run, or before the program copies or deletes the file.
  void Deactivate() { Park(); }
  bool Active() const { return IsOpen(); }

 private:
  void AfterOpenHandler();

  AfterOpen after_open_;
  std::string index_file_;
  std::string key_expression_;
  const std::string& post_box_dir_;
};

// The year code: characters 3 and 4 of (otchgod + 1998), e.g. "03" for 5.
std::string YearCode(long long otchgod);

// True when the table has no current record or its third field does not read as the empty text:
// the added-records counter test of the converters.
bool ThirdFieldCounts(const dbf::Table& table);

// The address completion of the person records, on the values as they read back as text:
// region 77/78 without a town gets "МОСКВА Г"/"САНКТ-ПЕТЕРБУРГ Г"; an empty district and an empty
// settlement take the town; an empty country code becomes "643".
void CompleteAddress(dbf::Table& person);

}  // namespace telmo
