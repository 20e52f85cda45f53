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

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dbf/table.h"
#include "tables/workspace.h"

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

// A family of output tables: the tables of one kind, named by its prefix ("zspi"; the year-coded
// families add the year code and the month), created from its structure file in the archive's
// "main" folder, and opened as components of its kind. The one place of these facts: the
// converters create and open their tables by these.
struct TableFamily {
  std::string_view prefix;          // lower case
  std::string_view structure_file;  // "Fspi____.str"
  const ComponentKind& kind;
};

// The year-coded tables of the statement and questionnaire modes.
inline constexpr TableFamily kYearPersons{"zspi", "Fspi____.str", kPersonTable};
inline constexpr TableFamily kYearDecemberPersons{"zspi", "Fspi____.str", kDecemberPersonTable};
inline constexpr TableFamily kYearIncome{"zdox", "Fdox____.str", kPlainTable};
inline constexpr TableFamily kYearTransferredTax{"zper", "Fper____.str", kPlainTable};
// The tables of IMPORTXML06, one of each.
inline constexpr TableFamily kPersons06{"sps", "Spis.str", kPersonTable};
inline constexpr TableFamily kIncome06{"dox", "Doxod.str", kPlainTable};
inline constexpr TableFamily kMonthTotals06{"msc", "Mes.str", kMonthTotalsTable};
inline constexpr TableFamily kStatementNumbers06{"esp", "Ext_spis.str", kStatementNumberTable};
inline constexpr TableFamily kNotices06{"hom", "Home.str", kPlainTable};

// The fields of a person table that several converters write, each with the width its value is
// stored cut to (the field itself may be wider). The one place of these widths.
struct PersonField {
  std::string_view name;
  int stored_width;
};
inline constexpr PersonField kSurnameField{"SURNAME", 20};
inline constexpr PersonField kNameField{"NAME", 13};
inline constexpr PersonField kPatronField{"PATRON", 15};

// The full-name index of the person tables (kPersonTable's key "SURNAME+NAME+PATRON"): its
// fields in key order, each with its width in the table and so in the key.
struct NameKeyPart {
  PersonField field;
  int key_width;
};
inline constexpr NameKeyPart kFullNameKeyParts[3] = {
    {kSurnameField, 25}, {kNameField, 17}, {kPatronField, 20}};

class TableComponent : public dbf::Table {
 public:
  // Tables of `workspace`. `index_folder` is the run's output folder (1251 text), read at every
  // opening; both must remain live while this component is in use.
  TableComponent(Workspace& workspace, const ComponentKind& kind, const std::string& index_folder);
  // A component of `family`'s kind.
  TableComponent(Workspace& workspace, const TableFamily& family, const std::string& index_folder)
      : TableComponent(workspace, family.kind, index_folder) {}

  std::string Folder;     // 1251, backslash form, e.g. "/arch\Post_box\"
  std::string TableName;  // 1251, e.g. "ZSPI0301.DBF"

  // Adds `keys` to the fields bound at every opening (Table::Bind): the fields the mappers of this
  // table write. A field the table lacks then fails the opening, naming the table and the field,
  // before any record is written. REQUIRES: the table is not open (its keys would be bound at
  // their first use instead).
  void BindOnOpen(std::span<const dbf::FieldKey> keys);

  // Opens Folder + TableName, runs the after-open handler and binds the fields of BindOnOpen.
  // Throws Error naming the file, or the table and a field it lacks.
  void Activate();
  // Points the component at `folder` + `table_name` and activates it.
  void Activate(std::string_view folder, std::string_view table_name);
  // Closes; the records gathered since the last write are written when the table is opened
  // again, at the end of the run, or before the program copies or deletes the file.
  void Deactivate() { Park(); }
  bool Active() const { return IsOpen(); }

 private:
  void AfterOpenHandler();

  Workspace& workspace_;
  const ComponentKind& kind_;
  const std::string& index_folder_;
  std::vector<dbf::FieldKey> bound_on_open_;
};

}  // namespace telmo
