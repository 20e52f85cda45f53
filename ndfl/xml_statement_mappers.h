// The record mappers of mode IMPORTXML. A statement block is the text of one statement from its
// "<ФизЛицо>" through the end of "</ИнфЧаст>" (Windows-1251); element values are found in it by
// the element rule of text/xml_element.h.
#pragma once

#include <string_view>

#include "app/form.h"
#include "tables/dbf/table.h"

namespace telmo {

// Joins the person of `block` in `table` (ApTSpis1 or ApTSpis12, found on its full-name index by
// SeekFullName) or appends it, and writes the person fields and the
// address completion. For December (`december`) also appends the statement's transferred-tax
// record through form.ApTPer and writes the tax sums by rate into the person record; otherwise
// counts the statement in form.AddedCount when the record's third field is not empty. The person
// record is posted.
void PutStatementPerson(FormTxt2Dbf& form, std::string_view block, dbf::Table& table,
                        bool december);

// Appends one income-table record per income entry ("<ДохВыч>") to the income table of the
// entry's month (entries without a month from 1 to 12 are skipped) and one per deduction-right
// entry ("<ПравоВыч>") outside the income entries to the table of month 01, re-pointing form.ApTDox
// at the table of form.PostBoxDir + "ZDOX" + `year_code` + month when it is not open on it already.
// Ends by posting ApTDox's current record (a table without records thereby gets one blank record).
void PutStatementIncome(FormTxt2Dbf& form, std::string_view block, std::string_view year_code);

}  // namespace telmo
