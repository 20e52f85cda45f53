#include "ndfl/xml06_mappers.h"

#include <optional>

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

// UNIC as the first 8 characters of the value, upper-cased; an empty value stores nothing.
// The value is what the element "<Уник>" + unic + "</Уник>" holds.
void PutUnic(dbf::Table& table, std::string_view unic) {
  static const std::string kClose = TagsOf(Cp1251("Уник")).close;
  PutValue(table, BuiltElementValue(unic, kClose), "UNIC", 8, kUpper);
}

}  // namespace

void PutPerson06(const TextPart& recipient_block, std::string& unic, dbf::Table& sps,
                 int64_t& added_count) {
  if (SeekFullName(sps, recipient_block)) {
    sps.Edit();
    unic = sps.GetText("UNIC");
  } else {
    sps.Append();
    SetNewPersonDefaults(sps, unic, PersonDefaults::kIncomeStatement2006);
  }
  PutElements(sps, recipient_block, PersonFields(StatementLayout::kImportXml06));

  // Debt marks: the presence of the element counts, whatever it holds.
  static const std::string kDebtMarks[] = {Cp1251("ДолгНА"), Cp1251("ДолгНП")};
  for (const std::string& mark : kDebtMarks) {
    if (recipient_block.Has(mark)) {
      sps.Edit();
      sps.SetLogical("VZISK_GNI", true);
    }
  }

  CompleteAddress(sps);
  if (ThirdFieldCounts(sps)) ++added_count;
  sps.Edit();
  sps.Post();
}

void PutIncome06(const TextPart& recipient_block, std::string_view unic, dbf::Table& dox,
                 const std::function<void(const TextPart& entry, int month)>& income_entry) {
  PutIncomeRecords(recipient_block, StatementLayout::kImportXml06,
                   {[&](int) -> dbf::Table& { return dox; },
                    [&](dbf::Table& record, int month) {
                      record.SetText("UNIC", unic);
                      // A deduction right counts for month 1.
                      if (month == 0) record.SetInteger("MES", 1);
                    },
                    income_entry});
  dox.Edit();
  dox.Post();
}

void PutMonthTotals06(const TextPart& recipient_block, std::string_view unic, dbf::Table& msc) {
  if (SeekFullName(msc, recipient_block)) {
    msc.Edit();
  } else {
    msc.Append();
  }
  PutUnic(msc, unic);
  PutValue(msc, std::string_view("12"), "MES", 8, kUpper);
  PutElements(msc, recipient_block, NameFields(StatementLayout::kImportXml06));
  PutTaxSums(msc, recipient_block);
  msc.Edit();
  msc.Post();
}

void PutStatementNumbers06(const TextPart& statement, std::string_view unic, dbf::Table& esp) {
  static const std::string kNumber = Cp1251("НомСпр");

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
  static const ElementFields kNoticeFields = {
      MapElement("НомерУвед", "N_YVED", 20, kUpper),
      MapElement("ДатаУвед", "D_YVED", kDateDmy),
      MapElement("ИФНСУвед", "IFNS_YVED", 4, kUpper),
      MapElement("СумИмуВыч", "SUM_YVED", kAmount),
  };
  hom.Append();
  PutUnic(hom, unic);
  PutElements(hom, recipient_block, kNoticeFields);
  hom.Edit();
  hom.Post();
}

}  // namespace telmo
