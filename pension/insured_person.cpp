#include "pension/insured_person.h"

#include <array>
#include <optional>
#include <vector>

#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/put_element.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

struct RegionRow {
  std::string name;        // looked for anywhere in the record
  std::string fixed_text;  // "<КодРегион>NN</КодРегион>"
};

// Tried in order; every name found moves its code, so the last matching row wins.
const std::vector<RegionRow>& RegionTable() {
  static const std::vector<RegionRow> rows = [] {
    const std::array<std::pair<const char*, const char*>, 9> utf8 = {{
        {"СВЕРДЛОВСКАЯ", "66"},
        {"ЧЕЛЯБИНСКАЯ", "74"},
        {"МОСКВА", "77"},
        {"ПЕРМСКИЙ", "59"},
        {"КУРГАНСКАЯ", "45"},
        {"ТЮМЕНСКАЯ", "72"},
        {"БАШКОРТОСТАН", "02"},
        {"ОРЕНБУРЖСКАЯ", "56"},
        {"ХАНТЫ-МАНСИ", "86"},
    }};
    std::vector<RegionRow> result;
    for (const auto& [name, code] : utf8) {
      result.push_back({Cp1251(name), Cp1251("<КодРегион>") + code + Cp1251("</КодРегион>")});
    }
    return result;
  }();
  return rows;
}

struct AddressPart {
  std::string element;
  const char* field;
  int width;
};

const std::vector<AddressPart>& AddressPartTable() {
  static const std::vector<AddressPart> parts = {
      {Cp1251("Район"), "DISTRICT", 25},
      {Cp1251("Город"), "TOWN", 25},
      {Cp1251("НаселенныйПункт"), "PUNKT", 25},
      {Cp1251("Улица"), "STREET", 35},
      {Cp1251("Дом"), "HOUSE", 7},
      {Cp1251("Корпус"), "KOR", 2},
      {Cp1251("Квартира"), "FLAT", 4},
  };
  return parts;
}

// The defaults of a new person record. KOD_STATE starts as the empty text so that the address
// completion gives a person without a country the code 643.
void SetNewPersonDefaults(dbf::Table& person, std::string_view unic) {
  static const std::string kCategory = Cp1251("НР");
  person.SetText("UNIC", unic);
  for (const char* text : {"TAB_N", "SHOP", "SURNAME", "NAME", "PATRON", "KOD_DOC"}) {
    person.SetText(text, "");
  }
  person.SetInteger("DAT_BORN", 0);
  person.SetText("KOD_STATE", "");
  person.SetInteger("FACE_PI", 0);
  person.SetText("KOD_REGION", "66");
  for (const char* text : {"DISTRICT", "TOWN", "PUNKT", "STREET", "HOUSE", "KOR", "FLAT"}) {
    person.SetText(text, "");
  }
  person.SetLogical("L_MAIN", true);
  person.SetText("DOP_ADRS", "");
  person.SetText("DOP_PASP", "");
  person.SetLogical("REZIDENT", true);
  person.SetText("INN", "");
  person.SetInteger("CHILD", 0);
  person.SetLogical("SINGL_ROD", false);
  person.SetText("KAT_PF", kCategory);
  person.SetLogical("MAN", true);
  for (const char* number : {"BLIST_MES", "BLIST_DAY", "BEZZP_MES", "BEZZP_DAY"}) {
    person.SetInteger(number, 0);
  }
  person.SetText("GRAJD", "643");
  person.SetLogical("AUTOVICH", true);
  person.SetLogical("INVAL", false);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// AddressPartElement and DocumentElement on a record whose elements are indexed.
std::string AddressPartElement(ElementIndex& elements, std::string_view tag) {
  static const std::string kName = Cp1251("ГеографическоеНазвание");
  static const std::string kAbbreviation = Cp1251("Сокращение");
  static const std::string kNumber = Cp1251("Номер");
  const ElementTags tags = TagsOf(tag);
  std::string result = tags.open;
  const std::optional<std::string_view> value = elements.Find(tag);
  if (value && !value->empty()) {
    if (const auto name = FindElement(*value, kName)) {
      result += *name;
      if (const auto abbreviation = FindElement(*value, kAbbreviation)) {
        result += ' ';
        result += *abbreviation;
      }
    }
    if (const auto number = FindElement(*value, kNumber)) result += *number;
  }
  return result + tags.close;
}

std::string DocumentElement(ElementIndex& elements, std::string_view tag) {
  static const std::string kRomanSeries = Cp1251("СерияРимскиеЦифры");
  static const std::string kLetterSeries = Cp1251("СерияРусскиеБуквы");
  static const std::string kNumber = Cp1251("НомерУдостоверяющего");
  const ElementTags tags = TagsOf(tag);
  std::string result = tags.open;
  const std::optional<std::string_view> value = elements.Find(tag);
  if (value && !value->empty()) {
    if (const auto roman = elements.Find(kRomanSeries)) result += *roman;
    if (const auto letters = elements.Find(kLetterSeries)) {
      result += ' ';
      result += *letters;
    }
    if (const auto number = elements.Find(kNumber)) {
      result += ' ';
      result += *number;
    }
  }
  return result + tags.close;
}

void PutRussianAddress(std::string_view record, ElementIndex& elements, dbf::Table& person) {
  static const std::string kRegion = Cp1251("Регион");
  static const std::string kRegionCode = Cp1251("КодРегион");
  if (elements.Find(kRegion)) {
    for (const RegionRow& row : RegionTable()) {
      if (Contains(record, row.name)) {
        PutElement(person, row.fixed_text, kRegionCode, "KOD_REGION", 2, false);
      }
    }
  }
  for (const AddressPart& part : AddressPartTable()) {
    if (elements.Find(part.element)) {
      PutElement(person, AddressPartElement(elements, part.element), part.element, part.field,
                 part.width, false);
    }
  }
}

}  // namespace

void PutInsuredPerson(std::string_view record, std::string& unic, dbf::Table& person,
                      int64_t& added_count) {
  static const std::string kSurname = Cp1251("Фамилия");
  static const std::string kName = Cp1251("Имя");
  static const std::string kPatron = Cp1251("Отчество");
  static const std::string kSex = Cp1251("Пол");
  static const std::string kBirth = Cp1251("ДатаРождения");
  static const std::string kInsuranceNumber = Cp1251("СтраховойНомер");
  static const std::string kPostalIndex = Cp1251("Индекс");
  static const std::string kRussianPassport = Cp1251("ПАСПОРТ РОССИИ");
  static const std::string kDocumentCode = Cp1251("КодДок");
  static const std::string kPassportCode = Cp1251("<КодДок>21</КодДок>");
  static const std::string kDocument = Cp1251("Документ");
  static const std::string kRussianAddress = Cp1251("РоссийскийАдрес");

  ElementIndex elements(record);
  if (SeekFullName(person, record, /*upper=*/true)) {
    person.Edit();
    unic = person.GetText("UNIC");
  } else {
    person.Append();
    SetNewPersonDefaults(person, unic);
  }
  PutElement(person, elements, kSurname, "SURNAME", 20, true);
  PutElement(person, elements, kName, "NAME", 13, true);
  PutElement(person, elements, kPatron, "PATRON", 15, true);
  PutElement(person, elements, kSex, "MAN", kLogicalUnlessFemale, false);
  PutElement(person, elements, kBirth, "DAT_BORN", kDateDmy, false);
  PutElement(person, elements, kInsuranceNumber, "NOM_PF", 14, true);
  PutElement(person, elements, kPostalIndex, "FACE_PI", kWholeNumber, false);
  if (Contains(record, kRussianPassport)) {
    PutElement(person, kPassportCode, kDocumentCode, "KOD_DOC", 2, false);
    PutElement(person, DocumentElement(elements, kDocument), kDocument, "PASP", 24, false);
  }
  if (elements.Find(kRussianAddress)) PutRussianAddress(record, elements, person);
  CompleteAddress(person);
  if (ThirdFieldCounts(person)) ++added_count;
  person.Edit();
  person.Post();
}

std::string AddressPartElement(std::string_view text, std::string_view tag) {
  ElementIndex elements(text);
  return AddressPartElement(elements, tag);
}

std::string DocumentElement(std::string_view text, std::string_view tag) {
  ElementIndex elements(text);
  return DocumentElement(elements, tag);
}

}  // namespace telmo
