/*
 * Turns each record element of the input into a stored person or an entry in the account.
 * RecordGatherer finds the element's bounds, the family's reader fills one PersonValues, and
 * PutPersonValues stores it under a drawn UNIC unless the reader left the record out. The table is
 * finished only after the whole input was read and at least one record was met.
 */
#include "pension/person_records.h"

#include <optional>

#include "pension/person_values.h"
#include "platform/error.h"
#include "records/converter_start.h"
#include "records/person_record.h"
#include "records/unic.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/path_text.h"
#include "text/record_gatherer.h"
#include "text/xml_tree.h"

namespace telmo {

void FinishPersonTable(Run& run, TableComponent& person, bool any_written) {
  // The callback runs after `person` is closed and perhaps gone, so the table's path is worked out
  // now and kept by value. The workspace and the account are held by reference and must live until
  // then.
  run.Account().AfterTablesWritten([&workspace = run.workspace(), &account = run.Account(),
                                    table = person.Folder + person.TableName, any_written] {
    ReadBackPeople(workspace, account, table, any_written);
  });
  person.Edit();
  person.Post();
  person.Close();
  run.ReportAddedCount();
}

void ConvertPersonRecords(Run& run, PersonInput& input, const PersonRecordKind& kind,
                          const ReadPersonRecord& read, const std::function<void()>& after) {
  const std::optional<std::string> year = BeginYearTables(run);
  if (!year) return;
  TableComponent person(run.workspace(), kYearPersons, run.OutputFolder());
  // The fields are named before the next call opens the table, as binding takes place on opening.
  person.BindOnOpen(PersonValuesFields());
  CreateJanuaryTablesOpenPerson(run, *year, person);

  UnicSource unics(run.program().random);
  unics.TakeValuesOf(person);
  RunAccount& account = run.Account();
  account.SetUnitName(kind.unit);
  const int records = account.Total(kind.total, false);
  account.PeopleTotal();
  // No '>' here, since the start tag may carry attributes; longer names therefore match too and
  // are sorted out below.
  const std::string open = "<" + kind.element;
  const std::string close = "</" + kind.element + ">";
  RecordGatherer gatherer(open, close);
  GathererAccount passed_over(account, kind.record, kind.records_genitive, close, records);
  PersonValues values;
  std::string why;
  bool any_written = false;
  // A record cut off by the end of the file: its person is in the file, not written.
  passed_over.OnOpenAtEnd([&](int64_t line, std::string_view text) {
    values = {};
    read(text, values, why);
    account.PersonLeftOut(StoredPersonKey(values.names), line);
  });
  gatherer.SetObserver(&passed_over);
  gatherer.Run(input, [&](std::string_view buffer, size_t start, size_t end) -> size_t {
    const size_t rest = end + close.size();
    // A closing tag before the opening one encloses no record; an opening tag of a longer name
    // is none.
    if (end < start) return rest;
    // The closing tag lies further on, so this index is within the buffer. Going on at start + 1
    // and not at `rest` lets a real record that opens before that closing tag still be found.
    if (!EndsTagName(buffer[start + open.size()])) return start + 1;
    const std::string_view text = buffer.substr(start, rest - start);
    // Counted before the reader's verdict, so a file whose records are all left out is not refused
    // below.
    run.CountLayoutUnit();
    const int64_t line = gatherer.LineOf(start);
    account.SetUnitLine(line);
    account.SetUnitText(text);
    account.CountUnit();
    account.CountInFile(records);
    // The reader sets only what the record carries; without the reset, the previous person's
    // values would be stored for this one.
    values = {};
    if (read(text, values, why) == RecordVerdict::kLeftOut) {
      std::string what = kind.record;
      for (std::string_view name : values.names) {
        if (!name.empty()) what += " " + std::string(name);
      }
      // An annulled person is left out by the rules, not by a fault of the file.
      account.LeftOut(line, what, why, records, Amount{Amount::kScale}, Cause::kLeftOutByRule);
      account.PersonLeftOut(StoredPersonKey(values.names), line, Cause::kLeftOutByRule);
      return rest;
    }
    account.CountWritten(records);
    any_written = true;
    // Drawn for every record to be stored; PutPersonValues replaces it when the person is already
    // in the table.
    std::string unic = unics.Draw();
    PutPersonValues(values, unic, person, run.AddedCount());
    return rest;
  });
  // Thrown before FinishPersonTable, which would otherwise post a blank record and register the
  // count of people.
  if (run.LayoutUnits() == 0) {
    throw Error::OtherLayout(PathToUtf8(run.InputPath().filename()) + ": " + kind.none);
  }
  if (after) after();

  FinishPersonTable(run, person, any_written);
}

}  // namespace telmo
