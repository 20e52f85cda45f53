#include "ndfl/xml06.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ndfl/statement_account.h"
#include "ndfl/statement_fields.h"
#include "ndfl/xml06_mappers.h"
#include "ndfl/xml06_reading.h"
#include "platform/error.h"
#include "records/converter_start.h"
#include "records/unic.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/record_gatherer.h"
#include "text/text_utils.h"
#include "text/xml_element.h"
#include "text/xml_tree.h"

namespace telmo {
namespace {

// The parts of one statement the mappers read, all of one map of the statement's tags.
struct StatementParts {
  TextPart statement;        // "<Справка>" through "</Справка>"
  TextPart recipient_block;  // "<ПолучДох>" through "</Справка>"; empty without it
  TextPart income_source;    // "<Справка>" up to "</ИстДох>"; empty without it
};

StatementParts CutStatement(const ElementMap& map) {
  static const ElementName kRecipient(Cp1251("ПолучДох"));
  static const ElementName kIncomeSource(Cp1251("ИстДох"));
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
const std::vector<ElementName>& IncomeSourceKeys() {
  static const std::vector<ElementName> kKeys = [] {
    std::vector<ElementName> keys;
    for (const char* key : {"ГодДох", "ИФНСНА", "ИННЮЛ", "КПП", "НаимОрг", "ОКАТО", "Телефон",
                            "ИННФЛ", "Фамилия", "Имя", "Отчество"}) {
      keys.emplace_back(Cp1251(key));
    }
    return keys;
  }();
  return kKeys;
}

// One key of section "Firma" and its value (nullopt: the statement has none).
struct IncomeSourceValue {
  const std::string* key;
  std::optional<std::string_view> value;
};
using IncomeSourceValues = std::vector<IncomeSourceValue>;

// Erases section "Firma", then writes every key whose value is not empty, in order.
void WriteIncomeSourceValues(IniFile& file, const IncomeSourceValues& values) {
  file.EraseSection("Firma");
  for (const IncomeSourceValue& value : values) {
    // WriteString makes the value one line.
    if (value.value && !value.value->empty()) file.WriteString("Firma", *value.key, *value.value);
  }
}

// The income source of a 2006 statement into `values`: the elements named as the keys.
void IncomeSourceOf(const TextPart& income_source_part, IncomeSourceValues& values) {
  values.clear();
  for (const ElementName& key : IncomeSourceKeys()) {
    values.push_back({&key.str(), income_source_part.Find(key)});
  }
}

// The income-source file of a run, which ends holding the income source of the last statement.
// Write keeps each statement's values (copied: the statement's text does not stay); Save writes
// the file once, at the end of the conversion, since every rewrite of a file is synced to the
// disk.
class IncomeSourceFile {
 public:
  IncomeSourceFile(std::filesystem::path path, platform::FileSystem& files)
      : file_(std::move(path), files) {}

  // The income source of a 2006 statement.
  void Write(const TextPart& income_source_part) {
    IncomeSourceOf(income_source_part, scratch_);
    Write(scratch_);
  }

  void Write(const IncomeSourceValues& values) {
    kept_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      kept_[i].first = values[i].key;
      kept_[i].second.assign(values[i].value.value_or(""));
    }
    pending_ = true;
  }

  void Save() {
    if (!pending_) return;
    IncomeSourceValues values;
    for (const auto& [key, value] : kept_) values.push_back({key, value});
    WriteIncomeSourceValues(file_, values);
    pending_ = false;
  }

 private:
  IniFile file_;
  IncomeSourceValues scratch_;  // kept from statement to statement for its memory
  std::vector<std::pair<const std::string*, std::string>> kept_;  // an empty value: none
  bool pending_ = false;
};

// The tables of the 2006 layout, each on the component kind that prepares it.
struct Xml06Tables {
  Xml06Tables(Workspace& workspace, const std::string& index_folder)
      : persons(workspace, kPersons06, index_folder),
        income(workspace, kIncome06, index_folder),
        month_totals(workspace, kMonthTotals06, index_folder),
        statement_numbers(workspace, kStatementNumbers06, index_folder),
        notices(workspace, kNotices06, index_folder) {
    // The mappers' fields are bound as each table opens.
    const Xml06TableFields fields = FieldsOf06Tables();
    persons.BindOnOpen(fields.persons);
    income.BindOnOpen(fields.income);
    month_totals.BindOnOpen(fields.month_totals);
    statement_numbers.BindOnOpen(fields.statement_numbers);
    notices.BindOnOpen(fields.notices);
  }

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
  run.CountLayoutUnit();
  map.Reset(statement);
  const StatementParts parts = CutStatement(map);
  income_source.Write(parts.income_source);
  std::string unic = unics.Draw();
  PutPerson06(parts.recipient_block, unic, tables.persons, run.AddedCount());
  PutIncome06(parts.recipient_block, unic, tables.income,
              [&account](const TextPart& entry, int month, const IncomeEntrySums& sums) {
                account.IncomeEntry(entry, month, sums);
              });
  const TaxSumsText tax = FindTaxSums(parts.recipient_block);
  account.TaxSums(tax);
  PutMonthTotals06(parts.recipient_block, tax, unic, tables.month_totals, account.TaxReplaced());
  PutStatementNumbers06(parts.statement, unic, tables.statement_numbers);
  PutDeductionNotice06(parts.recipient_block, unic, tables.notices);
}

// Cuts the input into statements and processes each complete one in file order.
void AssembleStatements(Run& run, InputLines& lines, Xml06Tables& tables,
                        IncomeSourceFile& income_source, UnicSource& unics) {
  static const std::string kOpen = TagsOf(Cp1251(k2006StatementElement)).open;
  static const std::string kClose = TagsOf(Cp1251(k2006StatementElement)).close;
  RecordGatherer gatherer(kOpen, kClose);
  StatementAccount account(run, gatherer, kClose);
  ElementMap map;
  gatherer.Run(lines, [&](std::string_view buffer, size_t start, size_t end) {
    const size_t rest = end + kClose.size();
    // A closing tag before the opening one encloses no statement: pass over it.
    if (end > start) {
      account.BeginStatement(buffer, start, rest);
      ProcessStatement(run, tables, income_source, unics, map, buffer.substr(start, rest - start),
                       account);
    }
    return rest;
  });
  account.ReadBackAfterWriting({run.OutputFolder() + "DOX.DBF"}, run.OutputFolder() + "MSC.DBF",
                               tables.persons.Folder + tables.persons.TableName);
}

// The income source of a statement of a later layout, from its document ("Документ": the
// statement itself up to 5.05, else the one that holds the statements): the tax agent, an
// organisation or a person, with the year and the tax office of the document.
void LaterIncomeSource(const XmlTree& tree, const XmlTree::Element* document,
                       IncomeSourceValues& values) {
  static const std::string kKeys[] = {
      Cp1251("ГодДох"),  Cp1251("ИФНСНА"),  Cp1251("ИННЮЛ"), Cp1251("КПП"),
      Cp1251("НаимОрг"), Cp1251("ОКАТО"),   Cp1251("ОКТМО"), Cp1251("Телефон"),
      Cp1251("ИННФЛ"),   Cp1251("Фамилия"), Cp1251("Имя"),   Cp1251("Отчество"),
  };
  static const std::string kAttributes[] = {
      Cp1251("ОтчетГод"), Cp1251("КодНО"), Cp1251("ИННЮЛ"), Cp1251("КПП"),
      Cp1251("НаимОрг"),  Cp1251("ОКАТО"), Cp1251("ОКТМО"), Cp1251("Тлф"),
  };
  // The agent and its two forms in 2-NDFL, then in the 6-NDFL report.
  static const std::string kAgent[] = {Cp1251("СвНА"), Cp1251("СвНП")};
  static const std::string kOrganisation[] = {Cp1251("СвНАЮЛ"), Cp1251("НПЮЛ")};
  static const std::string kPerson[] = {Cp1251("СвНАФЛ"), Cp1251("НПФЛ")};
  static const std::string kFullName = Cp1251("ФИО");
  auto first_of = [&](const XmlTree::Element* parent, const std::string(&names)[2]) {
    const XmlTree::Element* child = tree.Child(parent, names[0]);
    return child != nullptr ? child : tree.Child(parent, names[1]);
  };
  const XmlTree::Element* agent = first_of(document, kAgent);
  const XmlTree::Element* organisation = first_of(agent, kOrganisation);
  const XmlTree::Element* person = first_of(agent, kPerson);
  const XmlTree::Element* from[] = {document,     document, organisation, organisation,
                                    organisation, agent,    agent,        agent};
  values.clear();
  for (size_t i = 0; i < std::size(kAttributes); ++i) {
    values.push_back({&kKeys[i], tree.Attribute(from[i], kAttributes[i])});
  }
  values.push_back({&kKeys[8], tree.Attribute(person, kKeys[8])});
  for (size_t i = 9; i < std::size(kKeys); ++i) {
    values.push_back({&kKeys[i], tree.Attribute(tree.Child(person, kFullName), kKeys[i])});
  }
}

// What a correction or an annulment leaving a statement out is, and why, for the run's account.
void LeftOutText(std::string_view number, std::string_view correction,
                 const StatementChoice::Decision& decision, std::string& what, std::string& why) {
  what = Cp1251("справка № ") + std::string(number) + Cp1251(" с номером корректировки ") +
         std::string(correction);
  if (decision.verdict == StatementChoice::Verdict::kAnnulled) {
    why = Cp1251("справка аннулирована (номер корректировки 99)");
  } else {
    why = Cp1251("её заменяет справка с номером корректировки ") +
          PadLeft(std::to_string(decision.chosen_correction), 2, '0');
  }
}

// Cuts the input into the statements of a later layout and processes each one that the
// corrections leave (StatementChoice) in file order; counts every statement found.
void AssembleLaterStatements(Run& run, InputLines& lines, Xml06Layout layout, Xml06Tables& tables,
                             IncomeSourceFile& income_source, UnicSource& unics) {
  static const std::string kNumber = Cp1251("НомСпр");
  static const std::string kCorrection = Cp1251("НомКорр");
  static const std::string kRecipient = Cp1251("ПолучДох");
  static const std::string kDocument = Cp1251("Документ");
  const std::string& element = StatementElement(layout);
  const std::string open = "<" + element;
  const std::string close = "</" + element + ">";

  StatementChoice choice;
  choice.CountStatements(run, layout);
  lines.EndLinesKeepingTextUntil(open);

  // The income source: of each statement up to 5.05, where the statement is the document; else
  // of the text before the first statement (the document and its tax agent), read once.
  IncomeSourceValues source;
  XmlTree context;
  bool context_read = false;
  XmlTree tree;
  RecordGatherer gatherer(open, close);
  StatementAccount account(run, gatherer, close);
  std::string what, why;
  gatherer.Run(lines, [&](std::string_view buffer, size_t start, size_t end) -> size_t {
    const size_t rest = end + close.size();
    // A closing tag before the opening one encloses no statement; an opening tag of a longer
    // name is none.
    if (end < start) return rest;
    tree.Parse(buffer.substr(start, rest - start));
    const XmlTree::Element* statement = tree.Root();
    if (statement == nullptr || statement->name != element) return start + 1;
    run.CountLayoutUnit();
    const std::string_view number = tree.Attribute(statement, kNumber).value_or("");
    const std::string_view correction = tree.Attribute(statement, kCorrection).value_or("");
    const StatementChoice::Decision decision = choice.Take(number, correction);
    const LaterStatement later{tree, statement, tree.Child(statement, kRecipient)};
    if (decision.verdict != StatementChoice::Verdict::kConvert) {
      LeftOutText(number, correction, decision, what, why);
      account.StatementLeftOut(start, what, why, NamesOf(later));
      StatementSums5(
          later,
          [&](const XmlTree::Element*, std::optional<std::string_view>, Amount sum,
              Amount deductions, int) { account.LeftOutIncome(sum, deductions); },
          [&](int64_t rate, Amount computed, Amount withheld) {
            account.LeftOutTax(rate, FieldsOfLaterRate(rate), computed, withheld);
          });
      return rest;
    }
    account.BeginStatement(buffer, start, rest);
    StatementSums5(
        later,
        [&](const XmlTree::Element* income, std::optional<std::string_view> month_text, Amount sum,
            Amount deductions,
            int month) { account.IncomeEntry(income->name, month_text, sum, deductions, month); },
        [&](int64_t rate, Amount computed, Amount withheld) {
          account.TaxSums(rate, FieldsOfLaterRate(rate), computed, withheld);
        });
    if (layout == Xml06Layout::kNdfl2Documents) {
      LaterIncomeSource(tree, statement, source);
    } else if (!context_read) {
      context.Parse(lines.context());
      const XmlTree::Element* root = context.Root();
      LaterIncomeSource(
          context,
          root != nullptr && root->name == kDocument ? root : context.Child(root, kDocument),
          source);
      context_read = true;
    }
    income_source.Write(source);
    std::string unic = unics.Draw();
    PutPerson5(later, unic, tables.persons, run.AddedCount());
    PutIncome5(later, unic, tables.income);
    PutMonthTotals5(later, unic, tables.month_totals, account.TaxReplaced());
    PutStatementNumbers5(later, unic, tables.statement_numbers);
    PutDeductionNotices5(later, unic, tables.notices);
    return rest;
  });
  account.ReadBackAfterWriting({run.OutputFolder() + "DOX.DBF"}, run.OutputFolder() + "MSC.DBF",
                               tables.persons.Folder + tables.persons.TableName);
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
  IncomeSourceValues values;
  IncomeSourceOf(income_source_part, values);
  WriteIncomeSourceValues(file, values);
}

void ImportXml06(Run& run) {
  if (!run.BeginConversion()) return;
  InputLines lines(run);
  const Xml06Layout layout = LayoutOfHead(lines.ReadHead());
  // The 6-NDFL report of 2016 to 2020 holds totals only: the run frame names it and refuses it.
  if (layout == Xml06Layout::kNdfl6Totals) return;

  const std::string& folder = run.OutputFolder();
  Workspace& workspace = run.workspace();
  workspace.CreateFolder(folder);
  run.LockOutputFolder(folder);
  // The run changes the file's section "Firma" and keeps the rest.
  IncomeSourceFile income_source(
      workspace.WritePath(workspace.ResolveItself(folder + "IstDoh.ini"), OutputKind::kText,
                          /*keep_contents=*/true),
      workspace.files());

  Xml06Tables tables(workspace, folder);
  std::vector<NewTable> new_tables;
  for (const TableFamily* family :
       {&kIncome06, &kPersons06, &kMonthTotals06, &kStatementNumbers06, &kNotices06}) {
    new_tables.push_back(TableOf(*family, std::string(family->prefix)));
  }
  CreateTablesOpenPerson(run, new_tables, kPersons06.prefix, tables.persons);
  auto open = [&](TableComponent& table, const TableFamily& family) {
    table.Activate(folder, Upper1251(family.prefix) + ".DBF");
  };
  open(tables.income, kIncome06);
  open(tables.month_totals, kMonthTotals06);
  open(tables.statement_numbers, kStatementNumbers06);
  open(tables.notices, kNotices06);
  // A value that ESP holds is some person's already.
  UnicSource unics(run.program().random);
  if (tables.statement_numbers.Active()) unics.TakeValuesOf(tables.statement_numbers);
  if (layout == Xml06Layout::k2006) {
    AssembleStatements(run, lines, tables, income_source, unics);
  } else {
    AssembleLaterStatements(run, lines, layout, tables, income_source, unics);
  }
  income_source.Save();
  if (layout == Xml06Layout::kNdfl6Statements && run.LayoutUnits() == 0) {
    throw Error::OtherLayout(PathToUtf8(run.InputPath().filename()) +
                             ": расчёт 6-НДФЛ без справок о доходах (приложения 1, "
                             "<СправДох>): загружать нечего");
  }
  // SPS and MSC are written and closed here; DOX, ESP and HOM at the end of the run.
  for (TableComponent* table : {&tables.persons, &tables.month_totals}) {
    table->Edit();
    table->Post();
    table->Deactivate();
  }
  run.ReportAddedCount();
  for (TableComponent* table : {&tables.income, &tables.statement_numbers, &tables.notices}) {
    table->Deactivate();
  }
}

}  // namespace telmo
