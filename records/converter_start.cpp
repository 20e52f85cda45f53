/*
 * Prepares a converter's output: it derives table names from a family's prefix, a year code and a
 * month, has the run create the tables, and opens the person table among them. BeginYearTables
 * comes first, as it makes the output folder and gives the year code that the names need. The
 * creation functions then work in that same folder.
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
  // With prefix "zspi", year code "05" and month 1 this gives "zspi0501"; the padding keeps every
  // month at two digits.
  return std::string(family.prefix) + std::string(year_code) +
         PadLeft(std::to_string(month), 2, '0');
}

NewTable TableOf(const TableFamily& family, std::string name) {
  return {std::move(name), family.structure_file};
}

bool CreateTablesOpenPerson(Run& run, const std::vector<NewTable>& tables,
                            std::string_view person_table, TableComponent& person,
                            AfterFailedCreation after_failure) {
  static const std::string kCannotCreate = Cp1251("Не могу создать таблицу ");
  const std::string& folder = run.OutputFolder();
  bool created = true;
  for (const NewTable& table : tables) {
    // The &= always evaluates its right side, so CreateTable runs even after an earlier failure;
    // && would skip the rest and break kGoOn.
    created &= run.CreateTable(folder, table.name, table.structure_file,
                               kCannotCreate + table.name + ".dbf!");
    if (!created && after_failure == AfterFailedCreation::kStop) return false;
  }
  // Reached with a failure only under kGoOn, after every table was tried.
  if (!created) return false;
  person.Activate(folder, Upper1251(person_table) + ".DBF");
  return person.Active();
}

bool CreateJanuaryTablesOpenPerson(Run& run, std::string_view year_code, TableComponent& person,
                                   AfterFailedCreation after_failure) {
  // The same string names the table to create and the one to open, so the two cannot differ.
  const std::string person_table = YearTableName(kYearPersons, year_code, 1);
  return CreateTablesOpenPerson(run,
                                {TableOf(kYearIncome, YearTableName(kYearIncome, year_code, 1)),
                                 TableOf(kYearPersons, person_table)},
                                person_table, person, after_failure);
}

}  // namespace telmo
