#include "pension/ank_text.h"

#include <algorithm>
#include <string>

#include "pension/ank_line.h"
#include "pension/reference_lookups.h"
#include "platform/error.h"
#include "records/converter_start.h"
#include "records/person_record.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/text_utils.h"
#include "text/values.h"

namespace telmo {
namespace {

// The record kind of a questionnaire file, in its fourth line from the ninth character on.
bool HoldsQuestionnaires(std::string_view fourth_line) {
  static const std::string kKind = Cp1251(kQuestionnaireKind);
  const size_t from = std::min<size_t>(kQuestionnaireKindColumn - 1, fourth_line.size());
  return DosToWin(fourth_line.substr(from, kKind.size())) == kKind;
}

// Tells the account of a questionnaire line: one questionnaire, in the file and written, whatever
// its kind (the kind of these lines is not examined); a line of another kind than "АНКТ" is noted
// as such; and a birth date that does not read.
void AccountForLine(RunAccount& account, const LineItems& fields, int64_t line, int questionnaires,
                    const std::string& birth_field) {
  static const std::string kQuestionnaire = Cp1251(kQuestionnaireKind);
  account.CountInFile(questionnaires);
  account.CountWritten(questionnaires);
  // A line that names no kind is taken for a questionnaire.
  if (fields[1] != kQuestionnaire && !fields[1].empty())
    account.Noted(line, Cp1251("записана как анкета, хотя вид строки «") + fields[1] + Cp1251("»"));
  if (!ParseDate(fields[8], '/'))
    account.ValueChanged(birth_field, fields[8], "01.01.1901",
                         Cp1251("дата рождения не читается: записано 01.01.1901"));
}

// The questionnaires of the file after its header, one per line, into `person`.
void ReadQuestionnaires(Run& run, TableComponent& person) {
  static const std::string kNoQuestionnaires = Cp1251("Этот файл не содержит анкет");
  static const std::string kCannotAdd = Cp1251("Не удалось добавить запись ");

  // Lines 1 to 4 are the file's header; the kind check looks at the last of them that exists.
  std::string line;
  for (size_t read = 0; read < kQuestionnaireKindLine && !run.AtEnd(); ++read) run.ReadLine(line);
  if (!HoldsQuestionnaires(line)) {
    run.EndWithMessage(kNoQuestionnaires);
    return;
  }

  // One questionnaire per line. A line whose values do not convert is reported by its names and
  // the import goes on; a failing file (the input, the table) ends the run, as it would fail
  // again on every line.
  ReferenceLookups lookups(run.workspace(), run.program(),
                           [&run](std::string_view text) { run.ShowMessage(text); });
  RunAccount& account = run.Account();
  account.InputFrom866();
  account.SetUnitName(Cp1251("анкеты"));
  const int questionnaires = account.Total(Cp1251("Анкеты"), false);
  const int people = account.PeopleTotal();
  const std::string birth_field =
      person.TableName.substr(0, person.TableName.find('.')) + ".DAT_BORN";
  LineItems fields;
  while (!run.AtEnd()) {
    run.ReadLine(line);
    run.CountLayoutUnit();
    account.SetUnitLine(run.CurrentLine());
    account.CountUnit();
    // Every line is a person record of its own: the record is begun before its values are
    // stored, so one whose value does not convert is written too, with the values before it.
    account.CountInFile(people);
    account.CountWritten(people);
    try {
      ClearLineItemsInPlace(fields);
      SplitCommaLine(line, fields);
      AccountForLine(account, fields, run.CurrentLine(), questionnaires, birth_field);
      // The record in progress is the previous line's; the empty table at the first line counts.
      if (ThirdFieldCounts(person)) ++run.AddedCount();
      PutQuestionnaire(fields, person, lookups);
    } catch (const Error& error) {
      if (!error.IsBadInput()) throw;
      const std::string names = fields[3] + " " + fields[4] + " " + fields[5];
      run.ShowMessage(kCannotAdd + "\"" + names + "\"");
      account.LeftOut(run.CurrentLine(), Cp1251("анкета «") + names + Cp1251("»"),
                      Cp1251("значение не преобразуется: запись не добавлена"));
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
  // The person table's name index is built in the output folder when the table opens.
  TableComponent person(run.workspace(), kYearPersons, run.OutputFolder());
  person.BindOnOpen(QuestionnaireFields());
  CreateJanuaryTablesOpenPerson(run, *year, person);
  ReadQuestionnaires(run, person);
  person.Deactivate();
}

}  // namespace telmo
