#include "ndfl/xml06.h"

#include <optional>
#include <string>
#include <vector>

#include "ndfl/statement_account.h"
#include "ndfl/xml06_mappers.h"
#include "records/converter_start.h"
#include "records/unic.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/paths.h"
#include "text/record_gatherer.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

// The parts of one statement the mappers read, all of one map of the statement's tags.
struct StatementParts {
  TextPart statement;        // "<Справка>" through "</Справка>"
  TextPart recipient_block;  // "<ПолучДох>" through "</Справка>"; empty without it
  TextPart income_source;    // "<Справка>" up to "</ИстДох>"; empty without it
};

StatementParts CutStatement(const ElementMap& map) {
  static const std::string kRecipient = Cp1251("ПолучДох");
  static const std::string kIncomeSource = Cp1251("ИстДох");
  const size_t size = map.text().size();
  StatementParts parts{TextPart(map), TextPart(map, size, size), TextPart(map, 0, 0)};
  if (const size_t at = map.First(kRecipient, false, 0, size); at != std::string_view::npos) {
    parts.recipient_block = TextPart(map, at, size);
  }
  if (const size_t at = map.First(kIncomeSource, true, 0, size); at != std::string_view::npos) {
    parts.income_source = TextPart(map, 0, at);
  }
  return parts;
}

// The keys of the income-source file, each the name of the element it is taken from.
const std::vector<std::string>& IncomeSourceKeys() {
  static const std::vector<std::string> kKeys = {
      Cp1251("ГодДох"),  Cp1251("ИФНСНА"), Cp1251("ИННЮЛ"),    Cp1251("КПП"),
      Cp1251("НаимОрг"), Cp1251("ОКАТО"),  Cp1251("Телефон"),  Cp1251("ИННФЛ"),
      Cp1251("Фамилия"), Cp1251("Имя"),    Cp1251("Отчество"),
  };
  return kKeys;
}

// The income-source file of a run. WriteIncomeSource rewrites the file many times over, and
// every rewrite of a file costs a flush on some file systems; a statement whose income source
// has the same values as the last one written leaves the file alone, since it holds exactly
// those already. (Files of this layout come from one tax agent, so that is the usual case.)
class IncomeSourceFile {
 public:
  explicit IncomeSourceFile(std::filesystem::path path) : file_(std::move(path)) {}

  void Write(const TextPart& income_source_part) {
    values_.clear();
    for (const std::string& key : IncomeSourceKeys()) {
      const std::string_view value = income_source_part.Find(key).value_or("");
      values_.append(std::to_string(value.size())).append(":").append(value);
    }
    if (values_ == last_written_) return;
    WriteIncomeSource(file_, income_source_part);
    last_written_ = values_;
  }

 private:
  IniFile file_;
  std::string values_;
  std::optional<std::string> last_written_;
};

// The tables of the 2006 layout, each on the component kind that prepares it.
struct Xml06Tables {
  explicit Xml06Tables(const std::string& index_folder)
      : persons(kPersonTable, index_folder),
        income(kPlainTable, index_folder),
        month_totals(kMonthTotalsTable, index_folder),
        statement_numbers(kStatementNumberTable, index_folder),
        notices(kPlainTable, index_folder) {}

  TableComponent persons;            // SPS
  TableComponent income;             // DOX
  TableComponent month_totals;       // MSC
  TableComponent statement_numbers;  // ESP
  TableComponent notices;            // HOM
};

// `map` is the map of the statement's tags, kept from statement to statement for its memory.
void ProcessStatement(Run& run, Xml06Tables& tables, IncomeSourceFile& income_source,
                      UnicSource& unics, ElementMap& map, std::string_view statement,
                      StatementAccount& account) {
  map.Reset(statement);
  const StatementParts parts = CutStatement(map);
  income_source.Write(parts.income_source);
  std::string unic = unics.Draw();
  PutPerson06(parts.recipient_block, unic, tables.persons, run.AddedCount());
  PutIncome06(parts.recipient_block, unic, tables.income,
              [&account](const TextPart& entry, int month) { account.IncomeEntry(entry, month); });
  account.TaxSums(parts.recipient_block);
  PutMonthTotals06(parts.recipient_block, unic, tables.month_totals);
  PutStatementNumbers06(parts.statement, unic, tables.statement_numbers);
  PutDeductionNotice06(parts.recipient_block, unic, tables.notices);
}

// Cuts the input into statements and processes each complete one in file order.
void AssembleStatements(Run& run, Xml06Tables& tables, IncomeSourceFile& income_source,
                        UnicSource& unics) {
  static const std::string kOpen = TagsOf(Cp1251("Справка")).open;
  static const std::string kClose = TagsOf(Cp1251("Справка")).close;
  RecordGatherer gatherer(kOpen, kClose);
  StatementAccount account(run, gatherer, kClose);
  ElementMap map;
  gatherer.Run(run, [&](std::string_view buffer, size_t start, size_t end) {
    const size_t rest = end + kClose.size();
    // A closing tag before the opening one encloses no statement: pass over it.
    if (end > start) {
      account.BeginStatement(buffer, start, rest);
      ProcessStatement(run, tables, income_source, unics, map, buffer.substr(start, rest - start),
                       account);
    }
    return rest;
  });
}

}  // namespace

void PutIniElement(IniFile& file, const TextPart& text, std::string_view tag,
                   std::string_view section, std::string_view key, bool upper) {
  const std::optional<std::string_view> found = text.Find(tag);
  if (!found || found->empty()) return;
  // WriteString makes the value one line.
  file.WriteString(section, key, upper ? Upper1251(*found) : std::string(*found));
}

void WriteIncomeSource(IniFile& file, const TextPart& income_source_part) {
  file.EraseSection("Firma");
  for (const std::string& key : IncomeSourceKeys()) {
    PutIniElement(file, income_source_part, key, "Firma", key, false);
  }
}

void ImportXml06(Run& run) {
  if (!run.BeginConversion()) return;

  run.SetPostBoxDir(
      run.Settings().ReadString("Import", "sPathPostBox", run.ProgramFolder() + "\\Tmp\\"));
  const std::string folder = run.PostBoxDir();
  CreateFolder(folder);
  run.LockOutputFolder(folder);
  // The run changes the file's section "Firma" and keeps the rest.
  IncomeSourceFile income_source(
      WritePath(ResolvePathItself(folder + "IstDoh.ini"), /*keep_contents=*/true));

  Xml06Tables tables(run.PostBoxDir());
  if (CreateTablesOpenPerson(run,
                             {{"dox", "Doxod.str"},
                              {"sps", "Spis.str"},
                              {"msc", "Mes.str"},
                              {"esp", "Ext_spis.str"},
                              {"hom", "Home.str"}},
                             "sps", tables.persons)) {
    tables.income.Activate(folder, "DOX.DBF");
    tables.month_totals.Activate(folder, "MSC.DBF");
    tables.statement_numbers.Activate(folder, "ESP.DBF");
    tables.notices.Activate(folder, "HOM.DBF");
    // A value that ESP holds is some person's already.
    UnicSource unics(run.program().random);
    if (tables.statement_numbers.Active()) unics.TakeValuesOf(tables.statement_numbers);
    AssembleStatements(run, tables, income_source, unics);
    // SPS and MSC are written and closed here; DOX, ESP and HOM at the end of the run.
    for (TableComponent* table : {&tables.persons, &tables.month_totals}) {
      table->Edit();
      table->Post();
      table->Deactivate();
    }
  }
  run.ReportAddedCount();
  for (TableComponent* table : {&tables.income, &tables.statement_numbers, &tables.notices}) {
    table->Deactivate();
  }
}

}  // namespace telmo
