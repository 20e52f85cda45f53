#include "pension/ank_text.h"

#include <algorithm>
#include <string>

#include "pension/ank_line.h"
#include "pension/reference_lookups.h"
#include "records/converter_start.h"
#include "records/person_record.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/error.h"
#include "text/paths.h"
#include "text/text_utils.h"

namespace telmo {
namespace {

// The record kind of a questionnaire file, in positions 9 to 12 of its fourth line.
bool HoldsQuestionnaires(std::string_view fourth_line) {
  static const std::string kQuestionnaireKind = Cp1251("АНКТ");
  const size_t from = std::min<size_t>(8, fourth_line.size());
  return DosToWin(fourth_line.substr(from, 4)) == kQuestionnaireKind;
}

// The questionnaires of the file after its header, one per line, into `person`.
void ReadQuestionnaires(Run& run, TableComponent& person) {
  static const std::string kNoQuestionnaires = Cp1251("Этот файл не содержит анкет");
  static const std::string kCannotAdd = Cp1251("Не удалось добавить запись ");

  // Lines 1 to 4 are the file's header; the kind check looks at the last of them that exists.
  std::string line;
  for (int read = 0; read < 4 && !run.AtEnd(); ++read) run.ReadLine(line);
  if (!HoldsQuestionnaires(line)) {
    run.EndWithMessage(kNoQuestionnaires);
    return;
  }

  // One questionnaire per line. A line whose values do not convert is reported by its names and
  // the import goes on; a failing file (the input, the table) ends the run, as it would fail
  // again on every line.
  ReferenceLookups lookups(run.program(), [&run](std::string_view text) { run.ShowMessage(text); });
  LineItems fields;
  while (!run.AtEnd()) {
    run.ReadLine(line);
    run.CountLayoutUnit();
    try {
      ClearLineItemsInPlace(fields);
      SplitCommaLine(line, fields);
      // The record in progress is the previous line's; the empty table at the first line counts.
      if (ThirdFieldCounts(person)) ++run.AddedCount();
      PutQuestionnaire(fields, person, lookups);
    } catch (const Error& error) {
      if (!error.IsBadInput()) throw;
      run.ShowMessage(kCannotAdd + "\"" + fields[3] + " " + fields[4] + " " + fields[5] + "\"");
    }
  }
  // Posts the last record (a table still empty gets one blank record); a value that does not
  // convert is ignored, a failing file ends the run.
  try {
    person.Edit();
    person.Post();
  } catch (const Error& error) {
    if (!error.IsBadInput()) throw;
  }
  run.ReportAddedCount();
}

}  // namespace

void Ank2Dbf(Run& run) {
  const std::optional<std::string> year = BeginYearTables(run);
  if (!year) return;
  // The person table's name index is built in PostBoxDir when the table opens.
  TableComponent person(kPersonTable, run.PostBoxDir());
  if (!CreateJanuaryTablesOpenPerson(run, *year, person, AfterFailedCreation::kStop)) {
    run.ReportAddedCount();
    return;
  }
  ReadQuestionnaires(run, person);
  person.Deactivate();
}

}  // namespace telmo
