// The field mappings of the two XML layouts of the income statements, IMPORTXML and IMPORTXML06,
// as data: the person fields, the names and the fields of an income record, and the fields a tax
// rate selects. Each table lists both layouts side by side, so where they differ is read off one
// row (statement_fields.cpp). All texts are Windows-1251, searched through the map of a
// statement's tags.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/element_fields.h"
#include "tables/dbf/table.h"
#include "text/xml_element.h"

namespace telmo {

enum class StatementLayout {
  kImportXml,    // "<ИнфЧаст>" statements
  kImportXml06,  // the 2006 layout, "<Справка>" statements
};

// The elements of a statement's person that the person record takes, in the order stored.
const ElementFields& PersonFields(StatementLayout layout);
// The names of a statement as its income and totals records store them.
const ElementFields& NameFields(StatementLayout layout);

// The tax rate of a text: the whole number between the first "<Ставка>" and the first
// "</Ставка>"; 0 when a tag is missing or the value is not a whole number.
int64_t TaxRate(const TextPart& text);

// The fields a tax rate selects; the rates 9, 13, 30 and 35 have them.
struct RateFields {
  int64_t rate;
  dbf::FieldKey charged;           // gets "НИОблСумм"
  dbf::FieldKey withheld;          // gets "НУОблСумм"
  dbf::FieldKey statement_number;  // gets "НомСпр" (IMPORTXML06's statement numbers)
};
// The fields of `rate`, or nullptr when it has none.
const RateFields* FieldsOfRate(int64_t rate);
// The tax fields of every rate (`charged` and `withheld`) and their statement-number fields, of
// FieldsOfRate or, when `later`, of FieldsOfLaterRate: for binding when their tables open.
std::vector<dbf::FieldKey> TaxFieldsOfRates(bool later);
std::vector<dbf::FieldKey> StatementNumberFieldsOfRates(bool later);

// The tax of a text as written: its rate (TaxRate), "НИОблСумм" and "НУОблСумм" (nullopt:
// absent).
struct TaxSumsText {
  int64_t rate = 0;
  std::optional<std::string_view> charged;
  std::optional<std::string_view> withheld;
};
TaxSumsText FindTaxSums(const TextPart& text);

// Told, for the run's account, of a tax field of a person's record of totals found again that a
// statement writes anew: the amount the field held until then, which the table keeps no more.
// `record` is the table, at that record.
using TaxReplacedSeen =
    std::function<void(const dbf::Table& record, std::string_view field, Amount held)>;
// The amount `field` of the current record holds; `replaced`, when given, is told of it when it is
// not 0. For a mapper that writes the field anew into a record it found again.
void TellReplacedTax(const dbf::Table& record, const dbf::FieldKey& field,
                     const TaxReplacedSeen* replaced);

// Stores "НИОблСумм" and "НУОблСумм" of `text` as amounts into the fields of the text's tax rate
// (TaxRate); a rate without fields stores nothing.
void PutTaxSums(dbf::Table& table, const TextPart& text);
// The same for the sums found already; `replaced` (for a record found again) is told of each
// field written that held tax already.
void PutTaxSums(dbf::Table& table, const TaxSumsText& sums,
                const TaxReplacedSeen* replaced = nullptr);

// The 2-NDFL layouts from 2011 on (5.01 to 5.06, and appendix 1 of the 6-NDFL report) keep the
// same values in attributes. One such value stored into one field by a PutElement conversion code:
// attribute `attribute` of the first child `element` of the element read, or of that element itself
// when `element` is empty.
struct AttributeField {
  std::string element;    // 1251
  std::string attribute;  // 1251
  dbf::FieldKey field;    // optional for a date (kDateDmy)
  int code;
  bool upper = false;
};
using AttributeFields = std::vector<AttributeField>;

// The fields of the person record from the recipient ("ПолучДох"), in the order stored.
const AttributeFields& PersonAttributes();
// The names of the recipient as its income and totals records store them.
const AttributeFields& NameAttributes();

// The fields a tax rate selects in the layouts from 2011 on, where the rates of the resident
// scale of later years (15, 18, 20, 22) join 13 and 30; nullptr when the rate has none.
const RateFields* FieldsOfLaterRate(int64_t rate);

// The sums of an income entry as the file writes them (nullopt: absent), the values its record's
// SUMMA ("СумДоход") and SUM_SKID ("СумВычет") are stored from.
struct IncomeEntrySums {
  std::optional<std::string_view> income;
  std::optional<std::string_view> deduction;
};
// Told of an income entry with its month (EntryMonth; 0: the entry is skipped) and its sums.
using IncomeEntrySeen =
    std::function<void(const TextPart& entry, int month, const IncomeEntrySums& sums)>;

// Where a layout writes its income records.
struct IncomeRecordPlace {
  // The table for an income entry of `month` (1 to 12), or for a deduction right (month 0).
  std::function<dbf::Table&(int month)> table;
  // Sets the layout's own fields of a record just begun; may be empty.
  std::function<void(dbf::Table& record, int month)> own_fields;
  // Told of every income entry, once its record is written (a skipped entry: at once), with the
  // sums its record took, so they are looked up once; may be empty.
  IncomeEntrySeen income_entry;
};

// The fields PutIncomeRecords of `layout` writes into an income record, for binding when an income
// table opens.
std::vector<dbf::FieldKey> IncomeRecordFields(StatementLayout layout);

// The income records of `statement` by the tables of `layout`: one per income entry ("<ДохВыч>")
// whose month (EntryMonth) is 1 to 12, then one per deduction-right entry ("<ПравоВыч>") outside
// the income entries, in that order. Each is appended to place.table, gets YES_DOX (true for an
// income entry), the layout's own fields, the statement's names and the fields of its entry, and
// is posted.
void PutIncomeRecords(const TextPart& statement, StatementLayout layout,
                      const IncomeRecordPlace& place);

}  // namespace telmo
