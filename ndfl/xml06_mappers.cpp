#include "ndfl/xml06_mappers.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "ndfl/statement_fields.h"
#include "records/element_fields.h"
#include "records/person_record.h"
#include "records/put_element.h"
#include "text/codepage.h"
#include "text/text_utils.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

constexpr bool kUpper = true;

// The fields the mappers set by themselves, beside those of their element lists.
struct OwnFields {
  dbf::FieldKey unic{"UNIC"};
  dbf::FieldKey month{"MES"};
  dbf::FieldKey income_mark{"YES_DOX"};
  dbf::FieldKey debt{"VZISK_GNI"};
  dbf::FieldKey income_code{"KOD"};
  dbf::FieldKey income_sum{"SUMMA"};
  dbf::FieldKey deduction_code{"KOD_SKID"};
  dbf::FieldKey deduction_sum{"SUM_SKID"};
  dbf::FieldKey notice_number{"N_YVED"};
  dbf::FieldKey notice_date{"D_YVED", /*optional=*/true};
  dbf::FieldKey notice_office{"IFNS_YVED"};
};
const OwnFields& Own() {
  static const OwnFields kFields;
  return kFields;
}

// UNIC as the first 8 characters of the value, upper-cased; an empty value stores nothing.
// The value is what the element "<Уник>" + unic + "</Уник>" holds.
void PutUnic(dbf::Table& table, std::string_view unic) {
  static const std::string kClose = TagsOf(Cp1251("Уник")).close;
  PutValue(table, BuiltElementValue(unic, kClose), Own().unic, 8, kUpper);
}

const ElementFields& NoticeFields() {
  static const ElementFields kNoticeFields = {
      MapElement("НомерУвед", "N_YVED", 20, kUpper),
      MapElement("ДатаУвед", "D_YVED", kDateDmy),
      MapElement("ИФНСУвед", "IFNS_YVED", 4, kUpper),
      MapElement("СумИмуВыч", "SUM_YVED", kAmount),
  };
  return kNoticeFields;
}

// `to` with the keys of each list of `lists` after it.
void Append(std::vector<dbf::FieldKey>& to,
            std::initializer_list<std::vector<dbf::FieldKey>> lists) {
  for (const std::vector<dbf::FieldKey>& keys : lists)
    to.insert(to.end(), keys.begin(), keys.end());
}

// The names of the elements and attributes the mappers of the later layouts read (1251).
struct LaterNames {
  std::string rate_block = Cp1251("СведДох");
  std::string rate = Cp1251("Ставка");
  std::string statement_number = Cp1251("НомСпр");
  std::string totals = Cp1251("СумИтНалПер");
  // A positive amount in this attribute, in not_withheld or in unwithheld_tax makes PutPerson5
  // mark the person as owing tax.
  std::string excess = Cp1251("НалУдержЛиш");
  std::string not_withheld = Cp1251("НалНеУдерж");
  std::string unwithheld = Cp1251("СумДохНеУд");
  std::string unwithheld_tax = Cp1251("СумНеУдНал");
  std::string incomes = Cp1251("ДохВыч");
  std::string income = Cp1251("СвСумДох");
  std::string income_deduction = Cp1251("СвСумВыч");
  std::string deductions = Cp1251("НалВычССИ");
  std::string deduction = Cp1251("ПредВычССИ");
  std::string month = Cp1251("Месяц");
  std::string income_code = Cp1251("КодДоход");
  std::string income_sum = Cp1251("СумДоход");
  std::string deduction_code = Cp1251("КодВычет");
  std::string deduction_sum = Cp1251("СумВычет");
  std::string computed = Cp1251("НалИсчисл");
  std::string withheld = Cp1251("НалУдерж");
  std::string property = Cp1251("УведИмущВыч");
  std::string social = Cp1251("УведСоцВыч");
  std::string fixed_payments = Cp1251("УведФиксПлат");
  std::string notice = Cp1251("УведВыч");
  std::string notice_kind = Cp1251("КодВидУвед");
  std::string notice_number = Cp1251("НомерУвед");
  std::string date = Cp1251("ДатаУвед");
  std::string office = Cp1251("ИФНСУвед");
  // Read by PutDeductionNotices5 only when a notice has no attribute named by `office`.
  std::string office_later = Cp1251("НОУвед");
};
// The names are built out of line, once: Later() is called for every name looked up and stays a
// check and a load where it is inlined.
[[gnu::cold, gnu::noinline]] LaterNames BuildLaterNames() {
  return {};
}
[[gnu::always_inline]] inline const LaterNames& Later() {
  static const LaterNames kNames = BuildLaterNames();
  return kNames;
}

// The value of `field` read from `from` (PersonAttributes and the like).
std::optional<std::string_view> AttributeValue(const XmlTree& tree, const XmlTree::Element* from,
                                               const AttributeField& field) {
  // The child found goes straight into Attribute without a test, so a missing element and a
  // missing attribute both have to come out as an absent value.
  if (!field.element.empty()) from = tree.Child(from, field.element);
  return tree.Attribute(from, field.attribute);
}

// Stores each of `fields` read from `from` (PersonAttributes and the like). Fields of one child
// element follow one another: the child is looked up once for them.
void PutAttributes(dbf::Table& table, const XmlTree& tree, const XmlTree::Element* from,
                   const AttributeFields& fields) {
  const std::string* child_name = nullptr;
  const XmlTree::Element* child = nullptr;
  for (const AttributeField& field : fields) {
    const XmlTree::Element* element = from;
    if (!field.element.empty()) {
      if (child_name == nullptr || *child_name != field.element) {
        child_name = &field.element;
        child = tree.Child(from, field.element);
      }
      element = child;
    }
    PutValue(table, tree.Attribute(element, field.attribute), field.field, field.code, field.upper);
  }
}

// Stores `names` as PutAttributes stores NameAttributes.
void PutNames(dbf::Table& table, const decltype(LaterStatement::names)& names) {
  const AttributeFields& fields = NameAttributes();
  for (size_t part = 0; part < names.size(); ++part) {
    PutValue(table, names[part], fields[part].field, fields[part].code, fields[part].upper);
  }
}

// The rate blocks of a statement, in file order.
template <typename Visit>
void ForRateBlocks(const LaterStatement& statement, Visit visit) {
  // Looks only at direct children of the statement element; the totals, incomes and deductions are
  // then found inside each block by the visitors.
  const XmlTree& tree = statement.tree;
  for (const XmlTree::Element* block = tree.Child(statement.statement, Later().rate_block);
       block != nullptr; block = tree.Next(block, Later().rate_block)) {
    visit(block);
  }
}

// The children named `name` of `parent`, in file order.
template <typename Visit>
void ForChildren(const XmlTree& tree, const XmlTree::Element* parent, std::string_view name,
                 Visit visit) {
  for (const XmlTree::Element* child = tree.Child(parent, name); child != nullptr;
       child = tree.Next(child, name)) {
    visit(child);
  }
}

// The fields of the tax rate of a rate block; nullptr when the rate has none.
const RateFields* RateFieldsOf(const XmlTree& tree, const XmlTree::Element* block) {
  // A missing or unreadable rate is looked up as rate 0.
  const std::optional<std::string_view> rate = tree.Attribute(block, Later().rate);
  return FieldsOfLaterRate(rate ? ParseInteger(*rate).value_or(0) : 0);
}

// The month an income of the later layouts is written for: "01" to "12" read as a number; 0 (no
// record) for anything else, a month of one digit included.
int IncomeMonth(std::optional<std::string_view> month) {
  // The length is tested before the number: "07" gives 7, while "7", "007", "00" and "13" all give
  // 0.
  if (!month || month->size() != 2) return 0;
  const int64_t number = ParseInteger(*month).value_or(0);
  return number >= 1 && number <= 12 ? static_cast<int>(number) : 0;
}

// An absent or unreadable value counts as zero, so sums can be added without a test at each call.
Amount AmountOf(const std::optional<std::string_view>& value) {
  return value ? ParseAmount(*value).value_or(Amount{}) : Amount{};
}

// Absent, unreadable, zero and negative values are all false.
bool Positive(const std::optional<std::string_view>& value) {
  return value && ParseAmount(*value).value_or(Amount{}).units > 0;
}

// The person record of a statement (SPS): the record `found` by name, whose UNIC becomes `unic`,
// or a new one with the defaults of a new person.
void BeginPerson(dbf::Table& sps, bool found, std::string& unic) {
  if (found) {
    sps.Edit();
    unic = PersonUnic(sps);
  } else {
    AppendNewPerson(sps, unic, PersonDefaults::kIncomeStatement2006);
  }
}

// The end of a person record: VZISK_GNI set when the statement shows a tax debt (a found record
// keeps a true one), the address completed, the statement counted, the record written.
void EndPerson(dbf::Table& sps, bool debt, int64_t& added_count) {
  if (debt) {
    sps.Edit();
    sps.SetLogical(Own().debt, true);
  }
  CompleteAddress(sps);
  if (ThirdFieldCounts(sps)) ++added_count;
  sps.Edit();
  sps.Post();
}

}  // namespace

Xml06TableFields FieldsOf06Tables() {
  const OwnFields& own = Own();
  Xml06TableFields tables;
  tables.persons = {own.debt};
  Append(tables.persons,
         {NewPersonFields(PersonDefaults::kIncomeStatement2006), AddressFields(),
          KeysOf(PersonFields(StatementLayout::kImportXml06)), KeysOf(PersonAttributes())});
  tables.income = {own.unic,       own.month,          own.income_mark,  own.income_code,
                   own.income_sum, own.deduction_code, own.deduction_sum};
  Append(tables.income,
         {IncomeRecordFields(StatementLayout::kImportXml06), KeysOf(NameAttributes())});
  tables.month_totals = {own.unic, own.month};
  Append(tables.month_totals,
         {KeysOf(NameFields(StatementLayout::kImportXml06)), KeysOf(NameAttributes()),
          TaxFieldsOfRates(/*later=*/false), TaxFieldsOfRates(/*later=*/true)});
  tables.statement_numbers = {own.unic};
  Append(tables.statement_numbers,
         {StatementNumberFieldsOfRates(/*later=*/false), StatementNumberFieldsOfRates(true)});
  tables.notices = {own.unic, own.notice_number, own.notice_date, own.notice_office};
  Append(tables.notices, {KeysOf(NoticeFields())});
  return tables;
}

FullNameValues NamesOf(const LaterStatement& statement) {
  FullNameValues values;
  for (size_t part = 0; part < values.size(); ++part) {
    values[part] = statement.names[part].value_or(std::string_view());
  }
  return values;
}

LaterStatement::LaterStatement(const XmlTree& tree, const XmlTree::Element* statement,
                               const XmlTree::Element* recipient)
    : tree(tree), statement(statement), recipient(recipient) {
  const AttributeFields& fields = NameAttributes();
  for (size_t part = 0; part < names.size(); ++part) {
    names[part] = AttributeValue(tree, recipient, fields[part]);
  }
}

void PutPerson06(const TextPart& recipient_block, std::string& unic, dbf::Table& sps,
                 int64_t& added_count) {
  BeginPerson(sps, SeekFullName(sps, recipient_block), unic);
  PutElements(sps, recipient_block, PersonFields(StatementLayout::kImportXml06));

  // Debt marks: the presence of the element counts, whatever it holds.
  static const ElementName kDebtMarks[] = {ElementName(Cp1251("ДолгНА")),
                                           ElementName(Cp1251("ДолгНП"))};
  bool debt = false;
  for (const ElementName& mark : kDebtMarks) debt = debt || recipient_block.Has(mark);
  EndPerson(sps, debt, added_count);
}

void PutIncome06(const TextPart& recipient_block, std::string_view unic, dbf::Table& dox,
                 const IncomeEntrySeen& income_entry) {
  PutIncomeRecords(recipient_block, StatementLayout::kImportXml06,
                   {[&](int) -> dbf::Table& { return dox; },
                    [&](dbf::Table& record, int month) {
                      record.SetText(Own().unic, unic);
                      // A deduction right counts for month 1.
                      if (month == 0) record.SetInteger(Own().month, 1);
                    },
                    income_entry});
  dox.Edit();
  dox.Post();
}

// For callers that have not looked up the tax sums yet; the other overload saves the second
// search.
void PutMonthTotals06(const TextPart& recipient_block, std::string_view unic, dbf::Table& msc) {
  PutMonthTotals06(recipient_block, FindTaxSums(recipient_block), unic, msc);
}

void PutMonthTotals06(const TextPart& recipient_block, const TaxSumsText& tax,
                      std::string_view unic, dbf::Table& msc, const TaxReplacedSeen& replaced) {
  const bool found = SeekFullName(msc, recipient_block);
  if (found) {
    msc.Edit();
  } else {
    msc.Append();
  }
  PutUnic(msc, unic);
  PutValue(msc, std::string_view("12"), Own().month, 8, kUpper);
  PutElements(msc, recipient_block, NameFields(StatementLayout::kImportXml06));
  PutTaxSums(msc, tax, found && replaced ? &replaced : nullptr);
  msc.Edit();
  msc.Post();
}

void PutStatementNumbers06(const TextPart& statement, std::string_view unic, dbf::Table& esp) {
  static const ElementName kNumber(Cp1251("НомСпр"));
  // The index on UNIC holds the value as PutUnic stores it in the character field: upper-cased,
  // left-aligned and padded with blanks; seeking that form finds a UNIC value of any length again.
  if (esp.Seek(Upper1251(PadRight(unic, 8, ' ')))) {
    esp.Edit();
  } else {
    esp.Append();
  }
  PutUnic(esp, unic);
  if (const RateFields* fields = FieldsOfRate(TaxRate(statement))) {
    PutElement(esp, statement, kNumber, fields->statement_number, kAmount, false);
  }
  esp.Edit();
  esp.Post();
}

void PutDeductionNotice06(const TextPart& recipient_block, std::string_view unic, dbf::Table& hom) {
  hom.Append();
  PutUnic(hom, unic);
  PutElements(hom, recipient_block, NoticeFields());
  hom.Edit();
  hom.Post();
}

void PutPerson5(const LaterStatement& statement, std::string& unic, dbf::Table& sps,
                int64_t& added_count) {
  const XmlTree& tree = statement.tree;
  BeginPerson(sps, SeekFullName(sps, NamesOf(statement)), unic);
  PutAttributes(sps, tree, statement.recipient, PersonAttributes());

  // The amount decides here, unlike in PutPerson06, where the mere presence of an element does: a
  // value of "0" leaves the person without the mark. One positive amount in any rate block is
  // enough.
  bool tax_owed = false;
  ForRateBlocks(statement, [&](const XmlTree::Element* block) {
    const XmlTree::Element* totals = tree.Child(block, Later().totals);
    tax_owed =
        tax_owed || Positive(tree.Attribute(totals, Later().excess)) ||
        Positive(tree.Attribute(totals, Later().not_withheld)) ||
        Positive(tree.Attribute(tree.Child(block, Later().unwithheld), Later().unwithheld_tax));
  });
  EndPerson(sps, tax_owed, added_count);
}

void PutIncome5(const LaterStatement& statement, std::string_view unic, dbf::Table& dox) {
  const XmlTree& tree = statement.tree;

  auto begin = [&](bool income) {
    dox.Append();
    dox.SetLogical(Own().income_mark, income);
    dox.SetText(Own().unic, unic);
    // A deduction provided counts for month 1.
    if (!income) dox.SetInteger(Own().month, 1);
    PutNames(dox, statement.names);
  };
  // One record of income `income` with the deduction `deduction` (nullptr: none); `first` says
  // whether it carries the income's sum.
  auto put_income = [&](const XmlTree::Element* income, std::string_view month,
                        const XmlTree::Element* deduction, bool first) {
    begin(true);
    const OwnFields& own = Own();
    PutValue(dox, month, own.month, kAmount, false);
    PutValue(dox, month, own.month, 2, false);
    PutValue(dox, tree.Attribute(income, Later().income_code), own.income_code, 4, false);
    if (first) {
      PutValue(dox, tree.Attribute(income, Later().income_sum), own.income_sum, kAmount, false);
    } else {
      dox.SetAmount(own.income_sum, Amount{});
    }
    PutValue(dox, tree.Attribute(deduction, Later().deduction_code), own.deduction_code, 4, false);
    PutValue(dox, tree.Attribute(deduction, Later().deduction_sum), own.deduction_sum, kAmount,
             false);
    dox.Post();
  };

  ForRateBlocks(statement, [&](const XmlTree::Element* block) {
    ForChildren(tree, tree.Child(block, Later().incomes), Later().income,
                [&](const XmlTree::Element* income) {
                  const std::string_view month = tree.Attribute(income, Later().month).value_or("");
                  if (IncomeMonth(month) == 0) return;
                  const XmlTree::Element* deduction = tree.Child(income, Later().income_deduction);
                  put_income(income, month, deduction, /*first=*/true);
                  while ((deduction = tree.Next(deduction, Later().income_deduction)) != nullptr) {
                    put_income(income, month, deduction, /*first=*/false);
                  }
                });
  });
  ForRateBlocks(statement, [&](const XmlTree::Element* block) {
    ForChildren(tree, tree.Child(block, Later().deductions), Later().deduction,
                [&](const XmlTree::Element* deduction) {
                  begin(false);
                  PutValue(dox, tree.Attribute(deduction, Later().deduction_code),
                           Own().income_code, 4, false);
                  PutValue(dox, tree.Attribute(deduction, Later().deduction_sum), Own().income_sum,
                           kAmount, false);
                  dox.Post();
                });
  });
  dox.Edit();
  dox.Post();
}

// Reports the incomes of a block first and then its tax, block by block. Incomes whose month gives
// 0 are reported too, although PutIncome5 writes no record for them; the callback can tell them by
// that month. The tax callback is called for every block, with zero amounts when the totals are
// missing.
void StatementSums5(const LaterStatement& statement, const IncomeSeen& income, const TaxSeen& tax) {
  const XmlTree& tree = statement.tree;
  ForRateBlocks(statement, [&](const XmlTree::Element* block) {
    ForChildren(
        tree, tree.Child(block, Later().incomes), Later().income,
        [&](const XmlTree::Element* entry) {
          Amount deductions;
          ForChildren(tree, entry, Later().income_deduction,
                      [&](const XmlTree::Element* deduction) {
                        // Joins all deductions of the income into one figure, where PutIncome5
                        // spreads them over several records: 1400 and 500 are reported as 1900.
                        deductions.units +=
                            AmountOf(tree.Attribute(deduction, Later().deduction_sum)).units;
                      });
          const std::optional<std::string_view> month = tree.Attribute(entry, Later().month);
          income(entry, month, AmountOf(tree.Attribute(entry, Later().income_sum)), deductions,
                 IncomeMonth(month));
        });
    const std::optional<std::string_view> rate = tree.Attribute(block, Later().rate);
    const XmlTree::Element* totals = tree.Child(block, Later().totals);
    tax(rate ? ParseInteger(*rate).value_or(0) : 0,
        AmountOf(tree.Attribute(totals, Later().computed)),
        AmountOf(tree.Attribute(totals, Later().withheld)));
  });
}

void PutMonthTotals5(const LaterStatement& statement, std::string_view unic, dbf::Table& msc,
                     const TaxReplacedSeen& replaced) {
  const XmlTree& tree = statement.tree;
  const bool found = SeekFullName(msc, NamesOf(statement));
  if (found) {
    msc.Edit();
  } else {
    msc.Append();
  }
  PutUnic(msc, unic);
  PutValue(msc, std::string_view("12"), Own().month, 8, kUpper);
  PutNames(msc, statement.names);

  // The sum of each field over the rate blocks that hold a value for it.
  struct FieldSum {
    const dbf::FieldKey* field;
    Amount sum;
  };
  std::vector<FieldSum> sums;
  auto add = [&](const dbf::FieldKey& field, const std::optional<std::string_view>& value) {
    if (!value || value->empty()) return;
    auto it = std::find_if(sums.begin(), sums.end(),
                           [&](const FieldSum& sum) { return sum.field->name() == field.name(); });
    if (it == sums.end()) it = sums.insert(sums.end(), {&field, Amount{}});
    // A value that does not read counts as 0, as PutValue stores it.
    it->sum.units += ParseAmount(*value).value_or(Amount{}).units;
  };
  ForRateBlocks(statement, [&](const XmlTree::Element* block) {
    const RateFields* fields = RateFieldsOf(tree, block);
    if (fields == nullptr) return;
    const XmlTree::Element* totals = tree.Child(block, Later().totals);
    add(fields->charged, tree.Attribute(totals, Later().computed));
    add(fields->withheld, tree.Attribute(totals, Later().withheld));
  });
  for (const FieldSum& sum : sums) {
    if (found && replaced) TellReplacedTax(msc, *sum.field, &replaced);
    PutValue(msc, std::string_view(FormatAmount(sum.sum, 4)), *sum.field, kAmount, false);
  }
  msc.Edit();
  msc.Post();
}

void PutStatementNumbers5(const LaterStatement& statement, std::string_view unic, dbf::Table& esp) {
  const XmlTree& tree = statement.tree;
  // The index on UNIC holds the value as PutUnic stores it (see PutStatementNumbers06).
  if (esp.Seek(Upper1251(PadRight(unic, 8, ' ')))) {
    esp.Edit();
  } else {
    esp.Append();
  }
  PutUnic(esp, unic);
  // The number belongs to the statement, not to a rate, so the same number is stored for every
  // block whose rate has a field. With blocks for 13 and 35 it goes into the fields of both rates.
  const std::optional<std::string_view> number =
      tree.Attribute(statement.statement, Later().statement_number);
  ForRateBlocks(statement, [&](const XmlTree::Element* block) {
    if (const RateFields* fields = RateFieldsOf(tree, block)) {
      PutValue(esp, number, fields->statement_number, kAmount, false);
    }
  });
  esp.Edit();
  esp.Post();
}

void PutDeductionNotices5(const LaterStatement& statement, std::string_view unic, dbf::Table& hom) {
  const XmlTree& tree = statement.tree;

  // The notices with their kind: 1 property, 2 social, 3 fixed payments (the codes of
  // "КодВидУвед"); a code outside these comes last.
  struct Notice {
    int64_t kind;
    const XmlTree::Element* element;
  };
  std::vector<Notice> notices;
  ForRateBlocks(statement, [&](const XmlTree::Element* block) {
    ForChildren(
        tree, tree.Child(block, Later().deductions), {}, [&](const XmlTree::Element* child) {
          if (child->name == Later().property) {
            notices.push_back({1, child});
          } else if (child->name == Later().social) {
            notices.push_back({2, child});
          } else if (child->name == Later().notice) {
            const int64_t kind =
                ParseInteger(tree.Attribute(child, Later().notice_kind).value_or("")).value_or(0);
            notices.push_back({kind >= 1 && kind <= 3 ? kind : 4, child});
          }
        });
    ForChildren(tree, tree.Child(block, Later().totals), Later().fixed_payments,
                [&](const XmlTree::Element* child) {
                  notices.push_back({3, child});
                });
  });
  std::stable_sort(notices.begin(), notices.end(),
                   [](const Notice& a, const Notice& b) { return a.kind < b.kind; });

  auto put = [&](const XmlTree::Element* notice) {
    hom.Append();
    PutUnic(hom, unic);
    if (notice != nullptr) {
      const OwnFields& own = Own();
      PutValue(hom, tree.Attribute(notice, Later().notice_number), own.notice_number, 20, kUpper);
      PutValue(hom, tree.Attribute(notice, Later().date), own.notice_date, kDateDmy, false);
      std::optional<std::string_view> office = tree.Attribute(notice, Later().office);
      if (!office) office = tree.Attribute(notice, Later().office_later);
      PutValue(hom, office, own.notice_office, 4, kUpper);
    }
    hom.Edit();
    hom.Post();
  };
  if (notices.empty()) put(nullptr);
  for (const Notice& notice : notices) put(notice.element);
}

}  // namespace telmo
