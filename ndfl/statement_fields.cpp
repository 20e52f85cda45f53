#include "ndfl/statement_fields.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/put_element.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/values.h"

namespace telmo {
namespace {

// How one layout fills a field: from element `tag_utf8` by PutElement code `code`, upper-cased
// when `upper`.
struct Source {
  const char* tag_utf8;
  int code;
  bool upper = false;
};
constexpr bool kUpper = true;
constexpr Source kNotRead{nullptr, 0};  // the layout leaves the field alone
constexpr Source kSame{"", 0};          // IMPORTXML06 fills it as IMPORTXML does
// A name from element `tag_utf8`, cut to the width the person tables store it in.
constexpr Source Name(const char* tag_utf8, const PersonField& field, bool upper = false) {
  return {tag_utf8, field.stored_width, upper};
}

// One field and how each layout fills it. The rows are stored in their order.
struct Row {
  std::string_view field;
  Source import_xml;
  Source import_xml06;
};

constexpr Row kPersonRows[] = {
    {"INN", {"ИННФЛ", 12}, kSame},
    {"REZIDENT", {"Статус", kLogicalUnless2}, kSame},
    {"MAN", {"Пол", kLogicalUnless2}, kNotRead},
    {kSurnameField.name, Name("Фамилия", kSurnameField), Name("Фамилия", kSurnameField, kUpper)},
    {kNameField.name, Name("Имя", kNameField), Name("Имя", kNameField, kUpper)},
    {kPatronField.name, Name("Отчество", kPatronField), Name("Отчество", kPatronField, kUpper)},
    {"KOD_DOC", {"КодУдЛичн", 2}, kSame},
    {"PASP", {"СерНом", 60}, {"СерНомДок", 24}},
    {"DAT_BORN", {"ДатаРожд", kDateDmy}, kSame},
    {"GRAJD", {"Гражданство", 3}, kSame},
    {"KOD_STATE", {"КодСтр", 3}, kSame},
    {"DOP_ADRS", {"АдрТекст", 60}, kSame},
    {"FACE_PI", {"Индекс", kWholeNumber}, kSame},
    {"KOD_REGION", {"КодРегион", 2}, kSame},
    {"DISTRICT", {"Район", 25}, kSame},
    {"TOWN", {"Город", 25}, kSame},
    {"PUNKT", {"НасПункт", 25}, kSame},
    {"STREET", {"Улица", 35}, kSame},
    {"HOUSE", {"Дом", 7}, kSame},
    {"KOR", {"Корп", 2}, {"Корпус", 2}},
    {"FLAT", {"Квартира", 4}, {"Кварт", 4}},
};

constexpr Row kNameRows[] = {
    {kSurnameField.name, Name("Фамилия", kSurnameField), Name("Фамилия", kSurnameField, kUpper)},
    {kNameField.name, Name("Имя", kNameField), Name("Имя", kNameField, kUpper)},
    {kPatronField.name, Name("Отчество", kPatronField), Name("Отчество", kPatronField, kUpper)},
};

// The fields of an income record from its entry "<ДохВыч>". IMPORTXML06 stores the month as a
// number before it stores it as IMPORTXML does.
constexpr Row kIncomeEntryRows[] = {
    {"MES", kNotRead, {"НомМес", kAmount}}, {"MES", {"НомМес", 2}, kSame},
    {"KOD", {"КодДоход", 4}, kSame},        {"SUMMA", {"СумДоход", kAmount}, kSame},
    {"KOD_SKID", {"КодВычет", 4}, kSame},   {"SUM_SKID", {"СумВычет", kAmount}, kSame},
};

// The fields of an income record from a deduction-right entry "<ПравоВыч>".
constexpr Row kDeductionRightRows[] = {
    {"KOD", {"КодВыч", 4}, {"КодВычет", 4}},
    {"SUMMA", {"СумВычет", kAmount}, kSame},
};

// The fields of one rate by name.
struct RateRow {
  int64_t rate;
  std::string_view charged;
  std::string_view withheld;
  std::string_view statement_number;
};
constexpr RateRow kRateRows[] = {
    {9, "NAD_MES_IS", "NAD_MES_YD", "N_SPR9"},
    {13, "DOX_MES_IS", "DOX_MES_YD", "N_SPR13"},
    {30, "DOX_MES_IS", "DOX_MES_YD", "N_SPR13"},
    {35, "PRI_MES_IS", "PRI_MES_YD", "N_SPR35"},
};
constexpr RateRow kLaterRateRows[] = {
    {9, "NAD_MES_IS", "NAD_MES_YD", "N_SPR9"},   {13, "DOX_MES_IS", "DOX_MES_YD", "N_SPR13"},
    {15, "DOX_MES_IS", "DOX_MES_YD", "N_SPR13"}, {18, "DOX_MES_IS", "DOX_MES_YD", "N_SPR13"},
    {20, "DOX_MES_IS", "DOX_MES_YD", "N_SPR13"}, {22, "DOX_MES_IS", "DOX_MES_YD", "N_SPR13"},
    {30, "DOX_MES_IS", "DOX_MES_YD", "N_SPR13"}, {35, "PRI_MES_IS", "PRI_MES_YD", "N_SPR35"},
};

std::vector<RateFields> BuildRateFields(std::span<const RateRow> rows) {
  std::vector<RateFields> fields;
  for (const RateRow& row : rows) {
    fields.push_back({row.rate, dbf::FieldKey(row.charged), dbf::FieldKey(row.withheld),
                      dbf::FieldKey(row.statement_number)});
  }
  return fields;
}

const std::vector<RateFields>& RateFieldsList(bool later) {
  static const std::vector<RateFields> kFields = BuildRateFields(kRateRows);
  static const std::vector<RateFields> kLaterFields = BuildRateFields(kLaterRateRows);
  return later ? kLaterFields : kFields;
}

const RateFields* FindRate(bool later, int64_t rate) {
  for (const RateFields& fields : RateFieldsList(later)) {
    if (fields.rate == rate) return &fields;
  }
  return nullptr;
}

// The person fields of the layouts from 2011 on, beside those of the 2006 layout above: the
// element under "ПолучДох" ("" for its own attributes), the attribute, and how it is stored.
struct AttributeRow {
  const char* element_utf8;
  const char* attribute_utf8;
  std::string_view field;
  int code;
  bool upper = false;
};
// A name from attribute `attribute_utf8` of "ФИО", upper-cased and cut to the width the person
// tables store it in.
constexpr AttributeRow NameAttribute(const char* attribute_utf8, const PersonField& field) {
  return {"ФИО", attribute_utf8, field.name, field.stored_width, kUpper};
}
constexpr AttributeRow kPersonAttributeRows[] = {
    {"", "ИННФЛ", "INN", 12},
    {"", "Статус", "REZIDENT", kLogicalIf1},
    NameAttribute("Фамилия", kSurnameField),
    NameAttribute("Имя", kNameField),
    NameAttribute("Отчество", kPatronField),
    {"УдЛичнФЛ", "КодУдЛичн", "KOD_DOC", 2},
    {"УдЛичнФЛ", "СерНомДок", "PASP", 24},
    {"", "ДатаРожд", "DAT_BORN", kDateDmy},
    {"", "Гражд", "GRAJD", 3},
    {"АдрИНО", "КодСтр", "KOD_STATE", 3},
    {"АдрИНО", "АдрТекст", "DOP_ADRS", 60},
    {"АдрМЖРФ", "Индекс", "FACE_PI", kWholeNumber},
    {"АдрМЖРФ", "КодРегион", "KOD_REGION", 2},
    {"АдрМЖРФ", "Район", "DISTRICT", 25},
    {"АдрМЖРФ", "Город", "TOWN", 25},
    {"АдрМЖРФ", "НаселПункт", "PUNKT", 25},
    {"АдрМЖРФ", "Улица", "STREET", 35},
    {"АдрМЖРФ", "Дом", "HOUSE", 7},
    {"АдрМЖРФ", "Корпус", "KOR", 2},
    {"АдрМЖРФ", "Кварт", "FLAT", 4},
};
constexpr AttributeRow kNameAttributeRows[] = {
    NameAttribute("Фамилия", kSurnameField),
    NameAttribute("Имя", kNameField),
    NameAttribute("Отчество", kPatronField),
};

AttributeFields BuildAttributeFields(std::span<const AttributeRow> rows) {
  AttributeFields fields;
  for (const AttributeRow& row : rows) {
    fields.push_back({Cp1251(row.element_utf8), Cp1251(row.attribute_utf8),
                      dbf::FieldKey(row.field, row.code == kDateDmy), row.code, row.upper});
  }
  return fields;
}

// The element list of each layout from one table of rows.
class LayoutFields {
 public:
  explicit LayoutFields(std::span<const Row> rows)
      : lists_{Build(rows, StatementLayout::kImportXml),
               Build(rows, StatementLayout::kImportXml06)} {}

  const ElementFields& Of(StatementLayout layout) const {
    return lists_[layout == StatementLayout::kImportXml ? 0 : 1];
  }

 private:
  static ElementFields Build(std::span<const Row> rows, StatementLayout layout) {
    ElementFields fields;
    for (const Row& row : rows) {
      Source source = layout == StatementLayout::kImportXml ? row.import_xml : row.import_xml06;
      if (source.tag_utf8 != nullptr && *source.tag_utf8 == '\0') source = row.import_xml;
      if (source.tag_utf8 == nullptr) continue;
      fields.push_back(MapElement(source.tag_utf8, row.field, source.code, source.upper));
    }
    return fields;
  }

  ElementFields lists_[2];
};

// The element list of `layout` from the table `rows`, built at the first call.
template <const auto& rows>
const ElementFields& FieldsOf(StatementLayout layout) {
  static const LayoutFields kFields(rows);
  return kFields.Of(layout);
}

}  // namespace

const ElementFields& PersonFields(StatementLayout layout) {
  return FieldsOf<kPersonRows>(layout);
}

const ElementFields& NameFields(StatementLayout layout) {
  return FieldsOf<kNameRows>(layout);
}

const AttributeFields& PersonAttributes() {
  static const AttributeFields kFields = BuildAttributeFields(kPersonAttributeRows);
  return kFields;
}

const AttributeFields& NameAttributes() {
  static const AttributeFields kFields = BuildAttributeFields(kNameAttributeRows);
  return kFields;
}

const RateFields* FieldsOfLaterRate(int64_t rate) {
  return FindRate(/*later=*/true, rate);
}

std::vector<dbf::FieldKey> TaxFieldsOfRates(bool later) {
  std::vector<dbf::FieldKey> keys;
  for (const RateFields& fields : RateFieldsList(later))
    keys.insert(keys.end(), {fields.charged, fields.withheld});
  return keys;
}

std::vector<dbf::FieldKey> StatementNumberFieldsOfRates(bool later) {
  std::vector<dbf::FieldKey> keys;
  for (const RateFields& fields : RateFieldsList(later)) keys.push_back(fields.statement_number);
  return keys;
}

int64_t TaxRate(const TextPart& text) {
  static const ElementName kTag(Cp1251("Ставка"));
  const std::optional<std::string_view> value = text.Find(kTag);
  return value ? ParseInteger(*value).value_or(0) : 0;
}

const RateFields* FieldsOfRate(int64_t rate) {
  return FindRate(/*later=*/false, rate);
}

TaxSumsText FindTaxSums(const TextPart& text) {
  static const ElementName kCharged(Cp1251("НИОблСумм"));
  static const ElementName kWithheld(Cp1251("НУОблСумм"));
  return {TaxRate(text), text.Find(kCharged), text.Find(kWithheld)};
}

void PutTaxSums(dbf::Table& table, const TextPart& text) {
  PutTaxSums(table, FindTaxSums(text));
}

void TellReplacedTax(const dbf::Table& record, const dbf::FieldKey& field,
                     const TaxReplacedSeen* replaced) {
  if (replaced == nullptr) return;
  const Amount held = ParseAmount(record.GetText(field)).value_or(Amount{});
  if (held.units != 0) (*replaced)(record, field.name(), held);
}

void PutTaxSums(dbf::Table& table, const TaxSumsText& sums, const TaxReplacedSeen* replaced) {
  const RateFields* fields = FieldsOfRate(sums.rate);
  if (fields == nullptr) return;
  // PutValue writes a value found and not empty.
  if (sums.charged && !sums.charged->empty()) TellReplacedTax(table, fields->charged, replaced);
  if (sums.withheld && !sums.withheld->empty()) TellReplacedTax(table, fields->withheld, replaced);
  PutValue(table, sums.charged, fields->charged, kAmount, false);
  PutValue(table, sums.withheld, fields->withheld, kAmount, false);
}

namespace {

// YES_DOX of an income record.
const dbf::FieldKey& IncomeMark() {
  static const dbf::FieldKey kKey("YES_DOX");
  return kKey;
}

}  // namespace

std::vector<dbf::FieldKey> IncomeRecordFields(StatementLayout layout) {
  std::vector<dbf::FieldKey> keys = {IncomeMark()};
  for (const ElementFields* fields : {&NameFields(layout), &FieldsOf<kIncomeEntryRows>(layout),
                                      &FieldsOf<kDeductionRightRows>(layout)}) {
    for (const ElementField& e : *fields) keys.push_back(e.field);
  }
  return keys;
}

void PutIncomeRecords(const TextPart& statement, StatementLayout layout,
                      const IncomeRecordPlace& place) {
  static const ElementName kIncome(Cp1251("ДохВыч"));
  static const ElementName kDeductionRight(Cp1251("ПравоВыч"));
  // The deduction rights are looked for in the text the income entries leave, so a deduction
  // right written inside an income entry is no entry of its own. IMPORTXML takes the names from
  // the whole statement, IMPORTXML06 from that text too.
  TextWithoutBlocks left;
  left.Reset(statement, kIncome);
  const ElementFields& name_fields = NameFields(layout);
  const ElementValues names = layout == StatementLayout::kImportXml
                                  ? NameElements(statement, name_fields)
                                  : NameElements(left, name_fields);
  // PutElements of the entry's fields, keeping the values of the sums for `sums` (when given).
  auto put = [&](const TextPart& entry, int month, const ElementFields& entry_fields,
                 IncomeEntrySums* sums) {
    dbf::Table& table = place.table(month);
    table.Append();
    table.SetLogical(IncomeMark(), month != 0);
    if (place.own_fields) place.own_fields(table, month);
    PutNames(table, names, name_fields);
    for (const ElementField& e : entry_fields) {
      const std::optional<std::string_view> value = entry.Find(e.tag);
      if (sums != nullptr && e.field.name() == "SUMMA") sums->income = value;
      if (sums != nullptr && e.field.name() == "SUM_SKID") sums->deduction = value;
      PutValue(table, value, e.field, e.code, e.upper);
    }
    table.Post();
  };
  const ElementFields& entry_fields = FieldsOf<kIncomeEntryRows>(layout);
  for (const TextPart& entry : left.blocks()) {
    const int month = EntryMonth(entry);
    IncomeEntrySums sums;
    if (month != 0) {
      put(entry, month, entry_fields, place.income_entry ? &sums : nullptr);
    } else if (place.income_entry) {
      for (const ElementField& e : entry_fields) {
        if (e.field.name() == "SUMMA") sums.income = entry.Find(e.tag);
        if (e.field.name() == "SUM_SKID") sums.deduction = entry.Find(e.tag);
      }
    }
    if (place.income_entry) place.income_entry(entry, month, sums);
  }
  std::vector<TextPart> deduction_rights;
  left.TakeBlocks(kDeductionRight, deduction_rights);
  for (const TextPart& entry : deduction_rights) {
    put(entry, 0, FieldsOf<kDeductionRightRows>(layout), nullptr);
  }
}

}  // namespace telmo
