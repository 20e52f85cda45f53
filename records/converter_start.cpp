/*
 * Begins a conversion and prepares its tables. The year code from BeginYearTables goes into
 * YearTableName, whose names become NewTable entries; CreateTablesOpenPerson creates them all
 * before it activates the person table. BeginYearTables therefore comes first.
 */
#include "records/converter_start.h"

#include "records/year_code.h"
#include "text/codepage.h"
#include "text/text_utils.h"

namespace telmo {

std::optional<std::string> BeginYearTables(Run& run) {
  if (!run.BeginConversion()) return std::nullopt;
  // The folder is made when it is missing (one level; a failure, for instance because it exists,
  // is ignored).
  run.workspace().CreateFolder(run.OutputFolder());
  return TablesYearCode(run.Settings());
}

std::string YearTableName(const TableFamily& family, std::string_view year_code, int month) {
  // The month is padded to two digits: prefix "zspi", year code "05" and month 1 give "zspi0501".
  return std::string(family.prefix) + std::string(year_code) +
         PadLeft(std::to_string(month), 2, '0');
}

NewTable TableOf(const TableFamily& family, std::string name) {
  // The structure file is held as a view, so the text `family` refers to must outlive the
  // NewTable.
  return {std::move(name), family.structure_file};
}

void CreateTablesOpenPerson(Run& run, const std::vector<NewTable>& tables,
                            std::string_view person_table, TableComponent& person) {
  static const std::string kCannotCreate = Cp1251("Не могу создать таблицу ");
  const std::string& folder = run.OutputFolder();
  for (const NewTable& table : tables) {
    run.CreateTable(folder, table.name, table.structure_file, kCannotCreate + table.name + ".dbf!");
  }
  person.Activate(folder, Upper1251(person_table) + ".DBF");
}

void CreateJanuaryTablesOpenPerson(Run& run, std::string_view year_code, TableComponent& person) {
  const std::string person_table = YearTableName(kYearPersons, year_code, 1);
  // `person_table` is copied into its entry, not moved, because the same call also passes it as
  // the name to open.
  CreateTablesOpenPerson(run,
                         {TableOf(kYearIncome, YearTableName(kYearIncome, year_code, 1)),
                          TableOf(kYearPersons, person_table)},
                         person_table, person);
}

}  // namespace telmo
