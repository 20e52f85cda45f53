// The output table components: each opens one table of the output folder and prepares it in its
// after-open handler (deleted filter and OEM translation on; for the indexed ones, the index file
// deleted and built afresh over the present records).
//
// The archive's original program had seven such components on its progress window, one per
// kind of output table; their names are kept below as the kinds a converter's table set is made
// of. A converter owns its components and they close when it is done.
#pragma once

#include <string>
#include <string_view>

#include "tables/dbf/table.h"

namespace telmo {

enum class AfterOpen {
  kIndexed,  // deleted filter, OEM translation, index rebuilt and set as order 1
  kPlain,    // deleted filter and OEM translation, no index
};

// How a component prepares the table it opens.
struct ComponentKind {
  AfterOpen after_open;
  std::string_view index_file;  // kIndexed only: built in the output folder
  std::string_view key_expression;
};

// The seven components of the original program by their names there.
inline constexpr ComponentKind kApTSpis1{AfterOpen::kIndexed, "spis_fio.ntx",
                                         "SURNAME+NAME+PATRON"};  // person table
inline constexpr ComponentKind kApTSpis12{AfterOpen::kIndexed, "spis_fio12.ntx",
                                          "SURNAME+NAME+PATRON"};  // person table, December
inline constexpr ComponentKind kApTMsc{AfterOpen::kIndexed, "msc_fio.ntx",
                                       "SURNAME+NAME+PATRON"};  // monthly totals
inline constexpr ComponentKind kApTEsp{AfterOpen::kIndexed, "Esp_unic.ntx",
                                       "UNIC"};                     // statement numbers
inline constexpr ComponentKind kApTDox{AfterOpen::kPlain, "", ""};  // income
inline constexpr ComponentKind kApTHom{AfterOpen::kPlain, "", ""};  // deduction notices
inline constexpr ComponentKind kApTPer{AfterOpen::kPlain, "", ""};  // transferred tax

class TableComponent : public dbf::Table {
 public:
  // `index_folder` is the run's output folder (1251 text), read at every opening; it must
  // remain live while this component is in use.
  TableComponent(const ComponentKind& kind, const std::string& index_folder);

  std::string Folder;     // 1251, backslash form, e.g. "/arch\Post_box\"
  std::string TableName;  // 1251, e.g. "ZSPI0301.DBF"

  // Opens Folder + TableName and runs the after-open handler. Throws Error naming the file.
  void Activate();
  // Points the component at `folder` + `table_name` and activates it.
  void Activate(std::string_view folder, std::string_view table_name);
  // Closes; the records gathered since the last write are written when the table is opened
  // again, at the end of the run, or before the program copies or deletes the file.
  void Deactivate() { Park(); }
  bool Active() const { return IsOpen(); }

 private:
  void AfterOpenHandler();

  const ComponentKind& kind_;
  const std::string& index_folder_;
};

}  // namespace telmo
