// The record mappers of mode IMPORTXML06. For every complete statement the driver calls them in
// this order: PutPerson06, PutIncome06, PutMonthTotals06, PutStatementNumbers06,
// PutDeductionNotice06. Each takes a part of the statement's mapped text (the recipient block, from
// "<ПолучДох>" through "</Справка>", or the whole statement), read as a text of its own, the
// statement's UNIC value and an open output table, and posts every record it writes before it
// returns.
//
// SPS and MSC hold one record per full name and are searched on their "SURNAME+NAME+PATRON" index
// by SeekFullName, the join by name that every mode shares. ESP holds one record per UNIC value and
// is searched on its "UNIC" index with the value as the index holds it (left-aligned, padded with
// blanks to 8). DOX and HOM only grow.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ndfl/statement_fields.h"
#include "records/put_element.h"
#include "tables/dbf/table.h"
#include "text/values.h"
#include "text/xml_element.h"
#include "text/xml_tree.h"

namespace telmo {

// The fields the mappers below write into each of their tables, in both layouts, for binding
// when the table opens (TableComponent::BindOnOpen).
struct Xml06TableFields {
  std::vector<dbf::FieldKey> persons;            // SPS
  std::vector<dbf::FieldKey> income;             // DOX
  std::vector<dbf::FieldKey> month_totals;       // MSC
  std::vector<dbf::FieldKey> statement_numbers;  // ESP
  std::vector<dbf::FieldKey> notices;            // HOM
};
Xml06TableFields FieldsOf06Tables();

// The person record (SPS). A person found by full name is updated, and `unic` becomes the UNIC
// value of that record; otherwise a new record with the defaults of a new person is begun. Then
// the recipient's elements are transferred, the debt marks set VZISK_GNI, the address is
// completed, and `added_count` grows by one when the record's third field is not empty.
void PutPerson06(const TextPart& recipient_block, std::string& unic, dbf::Table& sps,
                 int64_t& added_count);

// The income records (DOX): one per income block "<ДохВыч>" ... "</ДохВыч>" whose month
// ("НомМес", two digits) is 1 to 12, then one per deduction-right block "<ПравоВыч>" ...
// "</ПравоВыч>" outside the income blocks, in that order. A closing tag that stands before the
// next opening tag of its kind is passed over. Finally DOX is put in edit state and written, which
// leaves one blank record in a table that has none.
// `income_entry`, when given, is told of each income entry (IncomeRecordPlace::income_entry).
void PutIncome06(const TextPart& recipient_block, std::string_view unic, dbf::Table& dox,
                 const IncomeEntrySeen& income_entry = {});

// The monthly totals (MSC): one record per full name, MES "12", the names, and the taxable and
// tax sums ("НИОблСумм", "НУОблСумм") in the fields of the statement's tax rate.
void PutMonthTotals06(const TextPart& recipient_block, std::string_view unic, dbf::Table& msc);
// The same with the block's tax (FindTaxSums) looked up already; `replaced`, when given, is told
// of the tax of a record found again that the statement's replaces.
void PutMonthTotals06(const TextPart& recipient_block, const TaxSumsText& tax,
                      std::string_view unic, dbf::Table& msc, const TaxReplacedSeen& replaced = {});

// The statement numbers (ESP): one record per UNIC value; "НомСпр" in the field of the tax rate.
void PutStatementNumbers06(const TextPart& statement, std::string_view unic, dbf::Table& esp);

// The notice of a property deduction (HOM): always one new record, holding at least UNIC.
void PutDeductionNotice06(const TextPart& recipient_block, std::string_view unic, dbf::Table& hom);

// The same five mappers for the layouts from 2011 on (2-NDFL 5.01 to 5.06 and appendix 1 of the
// 6-NDFL report), which keep the values in attributes. They write the same tables by the same
// rules; where the values stand is ndfl/statement_fields.h's PersonAttributes and NameAttributes.
// A statement has rate blocks ("СведДох", each with its "Ставка"): its incomes by month
// ("ДохВыч/СвСумДох" with their deductions "СвСумВыч"), the deductions provided
// ("НалВычССИ/ПредВычССИ"), the notices, and the totals ("СумИтНалПер").
struct LaterStatement {
  LaterStatement(const XmlTree& tree, const XmlTree::Element* statement,
                 const XmlTree::Element* recipient);

  const XmlTree& tree;
  const XmlTree::Element* statement;  // "Документ" up to 5.05, "НДФЛ-2" in 5.06, "СправДох"
  const XmlTree::Element* recipient;  // its "ПолучДох"; nullptr when it has none
  // The recipient's names (NameAttributes), read once for the records of every table that store
  // them.
  std::array<std::optional<std::string_view>, 3> names;
};

// The names of the statement's recipient ("ФИО" of "ПолучДох"), by which its person is found.
FullNameValues NamesOf(const LaterStatement& statement);

// SPS as PutPerson06 writes it. "Статус" makes a resident only when it is "1"; VZISK_GNI becomes
// true when a rate block holds tax withheld in excess or not withheld (a found record keeps a
// true VZISK_GNI).
void PutPerson5(const LaterStatement& statement, std::string& unic, dbf::Table& sps,
                int64_t& added_count);

// DOX: for every income of every rate block one record as PutIncome06 writes it, its first
// deduction in KOD_SKID and SUM_SKID; each further deduction of that income one more record of the
// same month and code with SUMMA 0. Then one record per deduction provided (YES_DOX false, MES 1).
// An income whose month is not "01" to "12" writes no record. Finally DOX is put in edit state
// and written, which leaves one blank record in a table that has none.
void PutIncome5(const LaterStatement& statement, std::string_view unic, dbf::Table& dox);

// MSC as PutMonthTotals06 writes it; the tax computed and withheld of each rate block go to the
// fields of its rate (FieldsOfLaterRate), and rate blocks whose fields coincide add up.
// `replaced` as for PutMonthTotals06.
void PutMonthTotals5(const LaterStatement& statement, std::string_view unic, dbf::Table& msc,
                     const TaxReplacedSeen& replaced = {});

// ESP as PutStatementNumbers06 writes it; the statement's number goes to the field of each rate
// block's rate.
void PutStatementNumbers5(const LaterStatement& statement, std::string_view unic, dbf::Table& esp);

// What a statement holds, for the run's account: `income` is called for every income of every rate
// block (the income's element, its month as written (nullopt: none), its sum, the sum of its
// deductions, and the month PutIncome5 writes it for, 0 when it writes no record), `tax` for every
// rate block (its rate, tax computed and tax withheld). Values that do not read count as 0.
using IncomeSeen =
    std::function<void(const XmlTree::Element* income, std::optional<std::string_view> month_text,
                       Amount sum, Amount deductions, int month)>;
using TaxSeen = std::function<void(int64_t rate, Amount computed, Amount withheld)>;
void StatementSums5(const LaterStatement& statement, const IncomeSeen& income, const TaxSeen& tax);

// HOM: one record per notice of the statement, property deductions first, then social ones, then
// fixed payments; a statement without notices writes one record holding only UNIC.
void PutDeductionNotices5(const LaterStatement& statement, std::string_view unic, dbf::Table& hom);

}  // namespace telmo
