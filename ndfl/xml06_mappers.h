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

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tables/dbf/table.h"
#include "text/xml_element.h"

namespace telmo {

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
                 const std::function<void(const TextPart& entry, int month)>& income_entry = {});

// The monthly totals (MSC): one record per full name, MES "12", the names, and the taxable and
// tax sums ("НИОблСумм", "НУОблСумм") in the fields of the statement's tax rate.
void PutMonthTotals06(const TextPart& recipient_block, std::string_view unic, dbf::Table& msc);

// The statement numbers (ESP): one record per UNIC value; "НомСпр" in the field of the tax rate.
void PutStatementNumbers06(const TextPart& statement, std::string_view unic, dbf::Table& esp);

// The notice of a property deduction (HOM): always one new record, holding at least UNIC.
void PutDeductionNotice06(const TextPart& recipient_block, std::string_view unic, dbf::Table& hom);

}  // namespace telmo
