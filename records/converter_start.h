// The start that every converter writing tables shares: its output tables created from the
// archive's structure files, and its person table opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"
#include "tables/output_tables.h"

namespace telmo {

// One output table a converter creates at its start.
struct NewTable {
  std::string name;                 // the created name, lower case, no extension: "zspi0501"
  std::string_view structure_file;  // in the archive's "main" folder: "Fspi____.str"
};

// The beginning of the modes that write the year-coded tables: Run::BeginConversion, the run's
// output folder made when it is missing, and the year code of the settings.
// nullopt, and nothing done, when no file was chosen.
std::optional<std::string> BeginYearTables(Run& run);

// The created name of a year-coded table: the prefix of `family` ("zdox", "zspi", "zper") +
// `year_code` + the month (1 to 12) as two digits.
std::string YearTableName(const TableFamily& family, std::string_view year_code, int month);
// The table of `family` named `name` (YearTableName for the year-coded families), to be created.
NewTable TableOf(const TableFamily& family, std::string name);

// Creates the tables of `tables` in run.OutputFolder(), in order (Run::CreateTable), then opens
// `person` on the one named `person_table` (its upper-cased name + ".DBF"). The first table that
// cannot be created ends the run: Error "Не могу создать таблицу " + its name + ".dbf!" and why,
// on one line, so a mode with many tables says it once, and the run commits nothing.
void CreateTablesOpenPerson(Run& run, const std::vector<NewTable>& tables,
                            std::string_view person_table, TableComponent& person);

// CreateTablesOpenPerson for the modes that write January's tables alone: the income table
// "zdox" and the person table "zspi" of month 01 of `year_code`, in that order.
void CreateJanuaryTablesOpenPerson(Run& run, std::string_view year_code, TableComponent& person);

}  // namespace telmo
