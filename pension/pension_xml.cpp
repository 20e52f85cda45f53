#include "pension/pension_xml.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pension/fund_person_records.h"
#include "pension/insured_person.h"
#include "pension/person_input.h"
#include "pension/person_records.h"
#include "pension/tax_person_records.h"
#include "records/converter_start.h"
#include "records/person_record.h"
#include "records/put_element.h"
#include "records/unic.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/record_gatherer.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

// How the account names a mode's records.
struct RecordNames {
  const char* unit;              // plural: "анкеты"
  const char* total;             // the reconciliation's line: "Анкеты"
  const char* record;            // one: "анкета"
  const char* records_genitive;  // many: "анкет"
  bool contributions = false;    // the records hold sums of contributions (SZV-4)
  // A record runs to this many characters past the start of its end marker; 0: to the end of
  // the end marker, which then includes its ">".
  size_t tail = 13;
  RecordValues values = RecordValues::kAsWritten;
};

// The sums of contributions of SZV-4 records, by part of the pension and accrued or paid, in the
// file against those of the records whose person was written. The person table has no field for
// them, so the account says which records they come from.
class Contributions {
 public:
  explicit Contributions(RunAccount& account) : account_(account) {}

  // The sums of `record`; `written`: its person record was written, else it was left out at
  // `line`.
  void Record(const TextPart& record, bool written, int64_t line) {
    for (Sum& sum : Sums()) {
      const std::optional<std::string_view> part = record.Find(sum.part);
      if (!part) continue;
      const std::optional<std::string_view> value = record.Part(*part).Find(sum.kind);
      if (!value) continue;
      const Amount amount = ParseAmount(*value).value_or(Amount{});
      if (sum.total < 0) {
        sum.total = account_.Total(sum.name, true);
        account_.Note(Cp1251(
            "Взносы СЗВ-4 в таблицы не записываются: в таблице лиц нет для них полей; «Записано» "
            "для взносов — взносы тех записей, лица которых записаны."));
      }
      account_.AddInFile(sum.total, amount);
      if (written) {
        account_.AddWritten(sum.total, amount);
      } else if (amount.units != 0) {
        account_.Explain(sum.total, line, amount);
      }
    }
  }

 private:
  struct Sum {
    ElementName part;  // the element of the part of the pension
    ElementName kind;  // accrued or paid
    std::string name;  // the reconciliation's line
    int total = -1;    // its index, once met
  };
  std::vector<Sum>& Sums() {
    if (sums_.empty()) {
      for (const auto& [part, part_name] :
           {std::pair{"СуммаВзносовНаСтраховую", "Взносы на страховую часть, "},
            std::pair{"СуммаВзносовНаНакопительную", "Взносы на накопительную часть, "}}) {
        sums_.push_back({ElementName(Cp1251(part)), ElementName(Cp1251("Начислено")),
                         Cp1251(part_name) + Cp1251("начислено")});
        sums_.push_back({ElementName(Cp1251(part)), ElementName(Cp1251("Уплачено")),
                         Cp1251(part_name) + Cp1251("уплачено")});
      }
    }
    return sums_;
  }

  RunAccount& account_;
  std::vector<Sum> sums_;
};

// The shared flow of both modes and of the 2010 to 2016 packs; they differ only in the markers
// that delimit a record. `lines`: the input (AtEnd, AppendLine), the run itself or a PersonInput.
template <typename Lines>
void PensionXml2Dbf(Run& run, Lines& lines, std::string_view start_marker,
                    std::string_view end_marker, const RecordNames& names) {
  const std::optional<std::string> year = BeginYearTables(run);
  if (!year) return;
  TableComponent person(run.workspace(), kYearPersons, run.OutputFolder());
  person.BindOnOpen(InsuredPersonFields());
  CreateJanuaryTablesOpenPerson(run, *year, person);

  // A record runs from its start marker to 12 characters past the start of its end marker. The
  // rest begins right after the end marker and the ">" that closes it: the SZV-4 end marker is
  // written without its ">", and a record that follows at once must keep the "<" of its start
  // marker. An end marker standing before the start marker gives a record too (empty, or the
  // first characters of the next one); the next end marker is then looked for here, from the rest
  // on, so that a run of stray end markers is worked off in one pass instead of searching the text
  // up to the start marker again for each of them.
  UnicSource unics(run.program().random);
  unics.TakeValuesOf(person);
  RunAccount& account = run.Account();
  Contributions contributions(account);
  ElementMap map;  // of the record in hand, its memory kept from record to record
  const auto put_record = [&](std::string_view record, int64_t line) {
    run.CountLayoutUnit();
    std::string unic = unics.Draw();
    map.Reset(record);
    if (names.contributions) contributions.Record(TextPart(map), /*written=*/true, line);
    PutInsuredPerson(TextPart(map), unic, person, run.AddedCount(), names.values);
  };
  const size_t tail = names.tail != 0 ? names.tail : end_marker.size();
  const auto after_end_marker = [&](std::string_view buffer, size_t end) {
    size_t rest = std::min(end + end_marker.size(), buffer.size());
    if (end_marker.back() != '>' && rest < buffer.size() && buffer[rest] == '>') ++rest;
    return rest;
  };
  RecordGatherer gatherer(start_marker, end_marker);
  account.SetUnitName(Cp1251(names.unit));
  const int records = account.Total(Cp1251(names.total), false);
  account.PeopleTotal();
  GathererAccount passed_over(account, Cp1251(names.record), Cp1251(names.records_genitive),
                              end_marker, records);
  // A record cut off by the end of the file: its person and sums are in the file, not written.
  passed_over.OnOpenAtEnd([&](int64_t line, std::string_view text) {
    map.Reset(text);
    std::array<std::string, 3> decoded;
    account.PersonLeftOut(StoredPersonKey(InsuredPersonNames(TextPart(map), names.values, decoded)),
                          line);
    if (names.contributions) contributions.Record(TextPart(map), /*written=*/false, line);
  });
  gatherer.SetObserver(&passed_over);
  gatherer.Run(lines, [&](std::string_view buffer, size_t start, size_t end) {
    if (start < end) {
      account.SetUnitLine(gatherer.LineOf(start));
      account.SetUnitText(buffer.substr(start, std::min(end + tail, buffer.size()) - start));
      account.CountUnit();
      account.CountInFile(records);
      account.CountWritten(records);
    }
    const int64_t line = gatherer.LineOf(std::min(start, end));
    for (;;) {
      const size_t rest = after_end_marker(buffer, end);
      const size_t record_end = std::min(end + tail, buffer.size());
      put_record(record_end > start ? buffer.substr(start, record_end - start) : std::string_view(),
                 line);
      if (end > start) return rest;
      const size_t next_end = buffer.find(end_marker, rest);
      if (next_end >= start) return rest;  // also when there is none
      end = next_end;
    }
  });

  FinishPersonTable(run, person, run.LayoutUnits() > 0);
}

}  // namespace

void AnkXml2Dbf(Run& run) {
  static const std::string kStart = Cp1251(kAnkXmlRecordStart);
  static const std::string kEnd = Cp1251("</АНКЕТА_ЗЛ>");
  PensionXml2Dbf(run, run, kStart, kEnd, {"анкеты", "Анкеты", "анкета", "анкет"});
}

void SzvXml2Dbf(Run& run) {
  static const std::string kStart = Cp1251(kSzvRecordStart);
  static const std::string kEnd = Cp1251("</ИС_СЗВ-4");
  PersonInput input(run);
  const PersonFile file = input.ReadHead();
  switch (file.layout) {
    case PersonLayout::kSzv4:
      PensionXml2Dbf(run, input, kStart, kEnd,
                     {"записи СЗВ-4", "Записи СЗВ-4", "запись СЗВ-4", "записей СЗВ-4", true});
      return;
    case PersonLayout::kPack2010:
      PensionXml2Dbf(
          run, input, "<" + file.record_element, "</" + file.record_element + ">",
          {"записи о застрахованных лицах", "Записи о застрахованных лицах (пачка ПФР 2010-2016)",
           "запись о застрахованном лице", "записей о застрахованных лицах", false, 0,
           RecordValues::kPack2010});
      return;
    case PersonLayout::kErsv:
      ConvertErsv(run, input);
      return;
    case PersonLayout::kPsv:
      ConvertPsv(run, input);
      return;
    case PersonLayout::kFundForms:
      ConvertFundForms(run, input);
      return;
  }
}

}  // namespace telmo
