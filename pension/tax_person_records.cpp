/*
 * Converts two tax-service layouts into person records by giving ConvertPersonRecords a record
 * description and a callback. For each record text the callback parses one XML tree, fills the
 * PersonValues from attributes and returns a verdict, kWrite or kLeftOut. Both layouts share the
 * reading of names, SNILS and INN and the test for annulment. ERSV reads birth, sex, document and
 * citizenship as well, and it also feeds a reconciliation that is settled through a second
 * callback.
 */
#include "pension/tax_person_records.h"

#include <string>

#include "pension/ersv_reconciliation.h"
#include "pension/person_records.h"
#include "text/codepage.h"
#include "text/xml_tree.h"

namespace telmo {
namespace {

struct TaxNames {
  std::string full_name = Cp1251("ФИО");
  std::string surname = Cp1251("Фамилия");
  std::string name = Cp1251("Имя");
  std::string patron = Cp1251("Отчество");
  std::string snils = Cp1251("СНИЛС");
  std::string inn = Cp1251("ИННФЛ");
  std::string annulled = Cp1251("ПрАннулир");
};
// Built on the first call and kept for the process, so the conversions to code page 1251 are not
// repeated for each record.
const TaxNames& Names() {
  static const TaxNames names;
  return names;
}

// The names, SNILS and INN of `person` (an element with those attributes and a child "ФИО").
void PutTaxPerson(const XmlTree& tree, const XmlTree::Element* person, PersonValues& values) {
  const TaxNames& n = Names();
  const XmlTree::Element* full_name = tree.Child(person, n.full_name);
  // A missing name part becomes an empty string, while SNILS and INN below are assigned as found,
  // so their absence stays visible in `values`.
  values.names = {tree.Attribute(full_name, n.surname).value_or(""),
                  tree.Attribute(full_name, n.name).value_or(""),
                  tree.Attribute(full_name, n.patron).value_or("")};
  values.snils = tree.Attribute(person, n.snils);
  values.inn = tree.Attribute(person, n.inn);
}

// Only the exact value "1" annuls: a missing attribute reads as "" and, like "0", returns false
// and leaves `why` untouched.
bool Annulled(const XmlTree& tree, const XmlTree::Element* record, std::string& why) {
  if (tree.Attribute(record, Names().annulled).value_or("") != "1") return false;
  why = Cp1251("сведения о лице аннулированы (ПрАннулир=\"1\"): лицо не записывается");
  return true;
}

// `none` is passed on as it stands, while every other text is converted to code page 1251.
PersonRecordKind Kind(const char* element, const char* total, const char* none) {
  return {Cp1251(element),
          Cp1251("записи о застрахованных лицах"),
          Cp1251(total),
          Cp1251("запись о застрахованном лице"),
          Cp1251("записей о застрахованных лицах"),
          none};
}

}  // namespace

void ConvertErsv(Run& run, PersonInput& input) {
  static const PersonRecordKind kKind =
      Kind("ПерсСвСтрахЛиц", "Записи о застрахованных лицах (раздел 3 РСВ)",
           "расчёт по страховым взносам без раздела 3 (<ПерсСвСтрахЛиц>): в нём нет сведений о "
           "застрахованных лицах, ни один режим такие файлы не читает; ничего не записано");
  static const std::string kPerson = Cp1251("ДанФЛПолуч");
  static const std::string kBirth = Cp1251("ДатаРожд");
  static const std::string kSex = Cp1251("Пол");
  static const std::string kDocumentCode = Cp1251("КодВидДок");
  static const std::string kDocumentNumber = Cp1251("СерНомДок");
  static const std::string kCitizenship = Cp1251("Гражд");
  // Must come before the conversion: what is collected for this element is read back by
  // input.collected() when the reconciliation settles.
  input.Collect(Cp1251("ОбязПлатСВ"));
  XmlTree tree;
  ErsvReconciliation reconciliation;
  ConvertPersonRecords(
      run, input, kKind,
      [&](std::string_view text, PersonValues& values, std::string& why) {
        tree.Parse(text);
        const XmlTree::Element* record = tree.Root();
        const XmlTree::Element* person = tree.Child(record, kPerson);
        PutTaxPerson(tree, person, values);
        values.birth = tree.Attribute(person, kBirth);
        values.sex = tree.Attribute(person, kSex);
        values.document_code = tree.Attribute(person, kDocumentCode);
        values.document_number = tree.Attribute(person, kDocumentNumber);
        values.citizenship = tree.Attribute(person, kCitizenship);
        // Returning before AddPerson keeps an annulled person out of the reconciliation, though
        // `values` is already filled by then.
        if (Annulled(tree, record, why)) return RecordVerdict::kLeftOut;
        reconciliation.AddPerson(tree, record);
        return RecordVerdict::kWrite;
      },
      [&] { reconciliation.Settle(run.Account(), input.collected()); });
}

void ConvertPsv(Run& run, PersonInput& input) {
  static const PersonRecordKind kKind =
      Kind("ПерсСвФЛ", "Записи о застрахованных лицах (ПСВ)",
           "персонифицированные сведения без сведений о физических лицах (<ПерсСвФЛ>): ни один "
           "режим такие файлы не читает; ничего не записано");
  XmlTree tree;
  ConvertPersonRecords(
      run, input, kKind, [&](std::string_view text, PersonValues& values, std::string& why) {
        tree.Parse(text);
        const XmlTree::Element* record = tree.Root();
        // In this layout the record element itself carries SNILS and INN and holds the name child,
        // so it is passed as the person.
        PutTaxPerson(tree, record, values);
        return Annulled(tree, record, why) ? RecordVerdict::kLeftOut : RecordVerdict::kWrite;
      });
}

}  // namespace telmo
