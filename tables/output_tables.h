// The output table components: each opens one table of the output folder and prepares it in its
// after-open handler (deleted filter and OEM translation on; for the indexed ones, the index file
// deleted and built afresh over the present records).
//
// A converter's table set is made of components of the kinds below, and it owns them: they close
// when it is done. The archive's original program had seven components on its progress window,
// one per output table; kPersonTable was its ApTSpis1, kDecemberPersonTable ApTSpis12,
// kMonthTotalsTable ApTMsc, kStatementNumberTable ApTEsp, and kPlainTable serves for its three
// plain ones, ApTDox (income), ApTHom (deduction notices) and ApTPer (transferred tax).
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

// A person table, in name order.
inline constexpr ComponentKind kPersonTable{AfterOpen::kIndexed, "spis_fio.ntx",
                                            "SURNAME+NAME+PATRON"};
// The December person table of the statements, in name order.
inline constexpr ComponentKind kDecemberPersonTable{AfterOpen::kIndexed, "spis_fio12.ntx",
                                                    "SURNAME+NAME+PATRON"};
// The monthly totals, in name order.
inline constexpr ComponentKind kMonthTotalsTable{AfterOpen::kIndexed, "msc_fio.ntx",
                                                 "SURNAME+NAME+PATRON"};
// The statement numbers, in UNIC order.
inline constexpr ComponentKind kStatementNumberTable{AfterOpen::kIndexed, "Esp_unic.ntx", "UNIC"};
// A table without an index: income, deduction notices, transferred tax.
inline constexpr ComponentKind kPlainTable{AfterOpen::kPlain, "", ""};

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
