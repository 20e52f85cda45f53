#include "pension/ank_text.h"

#include <algorithm>
#include <string>

#include "pension/ank_line.h"
#include "tables/reference_lookups.h"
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

}  // namespace

void Ank2Dbf(FormTxt2Dbf& form) {
  static const std::string kCannotCreate = Cp1251("Не могу создать таблицу ");
  static const std::string kNoQuestionnaires = Cp1251("Этот файл не содержит анкет");
  static const std::string kCannotAdd = Cp1251("Не удалось добавить запись ");

  if (!form.CommonStart(/*writes_tables=*/true)) return;
  form.UseYearTablesFolder();
  const std::string& output_folder = form.PostBoxDir;
  const std::string year = form.TablesYearCode();
  const std::string income = "zdox" + year + "01";
  const std::string persons = "zspi" + year + "01";
  if (!form.CreateTable(output_folder, income, "Fdox____.str", kCannotCreate + income + ".dbf!") ||
      !form.CreateTable(output_folder, persons, "Fspi____.str",
                        kCannotCreate + persons + ".dbf!")) {
    form.CommonEnd();
    return;
  }
  // The person table's name index is built in PostBoxDir when the table opens.
  form.PostBoxDir = output_folder;
  TableComponent& person = form.ApTSpis1;
  form.OpenTable(person, output_folder, "ZSPI" + year + "01.DBF");
  if (!person.Active()) {
    form.CommonEnd();
    return;
  }

  // Lines 1 to 4 are the file's header; the kind check looks at the last of them that exists.
  std::string line;
  for (int read = 0; read < 4 && !form.AtEnd(); ++read) form.ReadLine(line);
  if (!HoldsQuestionnaires(line)) {
    form.ShowMessage(kNoQuestionnaires);
    return;
  }

  // One questionnaire per line. A line whose values do not convert is reported by its names and
  // the import goes on; a failing file (the input, the table) ends the run, as it would fail
  // again on every line.
  ReferenceLookups lookups(form.program(), form.view());
  LineItems fields;
  while (!form.AtEnd()) {
    form.ReadLine(line);
    try {
      fields = ClearLineItems(fields);
      SplitCommaLine(line, fields);
      // The record in progress is the previous line's; the empty table at the first line counts.
      if (ThirdFieldCounts(person)) ++form.AddedCount;
      PutQuestionnaire(fields, person, lookups);
    } catch (const Error& error) {
      if (!error.IsBadInput()) throw;
      form.ShowMessage(kCannotAdd + "\"" + fields[3] + " " + fields[4] + " " + fields[5] + "\"");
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
  form.CommonEnd();
}

}  // namespace telmo
