#include "pension/insured_person.h"

#include <array>
#include <optional>
#include <tuple>
#include <vector>

#include "records/person_record.h"
#include "records/put_element.h"
#include "text/codepage.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

struct RegionRow {
  std::string name;  // looked for anywhere in the record
  std::string code;  // KOD_REGION: the value of the row's fixed text "<КодРегион>NN</КодРегион>"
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
    for (const auto& [name, code] : utf8) result.push_back({Cp1251(name), code});
    return result;
  }();
  return rows;
}

struct AddressPart {
  std::string element;
  ElementTags tags;  // of the element
  const char* field;
  int width;
};

const std::vector<AddressPart>& AddressPartTable() {
  static const std::vector<AddressPart> parts = [] {
    const std::array<std::tuple<const char*, const char*, int>, 7> utf8 = {{
        {"Район", "DISTRICT", 25},
        {"Город", "TOWN", 25},
        {"НаселенныйПункт", "PUNKT", 25},
        {"Улица", "STREET", 35},
        {"Дом", "HOUSE", 7},
        {"Корпус", "KOR", 2},
        {"Квартира", "FLAT", 4},
    }};
    std::vector<AddressPart> result;
    for (const auto& [element, field, width] : utf8) {
      const std::string tag = Cp1251(element);
      result.push_back({tag, TagsOf(tag), field, width});
    }
    return result;
  }();
  return parts;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// FindElement(text, tags) for the short value of one address part: std::string_view::find costs
// no set-up for each search, which a search of a long text would earn back.
std::optional<std::string_view> PartElement(std::string_view text, const ElementTags& tags) {
  const size_t open = text.find(tags.open);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(tags.close);
  if (close == std::string_view::npos) return std::nullopt;
  const size_t value_start = open + tags.open.size();
  if (close < value_start) return text.substr(value_start, 0);
  return text.substr(value_start, close - value_start);
}

// The value that AddressPartElement puts between the tags of element `tag`: the parts of the
// element's value joined. On a record whose elements are indexed.
std::string AddressPartValue(ElementIndex& elements, std::string_view tag) {
  static const ElementTags kName = TagsOf(Cp1251("ГеографическоеНазвание"));
  static const ElementTags kAbbreviation = TagsOf(Cp1251("Сокращение"));
  static const ElementTags kNumber = TagsOf(Cp1251("Номер"));
  std::string result;
  const std::optional<std::string_view> value = elements.Find(tag);
  if (value && !value->empty()) {
    if (const auto name = PartElement(*value, kName)) {
      result += *name;
      if (const auto abbreviation = PartElement(*value, kAbbreviation)) {
        result += ' ';
        result += *abbreviation;
      }
    }
    if (const auto number = PartElement(*value, kNumber)) result += *number;
  }
  return result;
}

// AddressPartElement and DocumentElement on a record whose elements are indexed.
std::string AddressPartElement(ElementIndex& elements, std::string_view tag) {
  const ElementTags tags = TagsOf(tag);
  return tags.open + AddressPartValue(elements, tag) + tags.close;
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
  if (elements.Find(kRegion)) {
    // Each matching row moves its code, so the field ends with the code of the last one.
    const RegionRow* last = nullptr;
    for (const RegionRow& row : RegionTable()) {
      if (Contains(record, row.name)) last = &row;
    }
    if (last != nullptr) {
      person.Edit();
      person.SetText("KOD_REGION", last->code);
    }
  }
  for (const AddressPart& part : AddressPartTable()) {
    if (!elements.Find(part.element)) continue;
    // PutElement of the built element: its value reads back as the joined parts up to the first
    // closing tag of the element among them (the tags themselves cannot run across the joins).
    const std::string joined = AddressPartValue(elements, part.element);
    const std::string_view value = std::string_view(joined).substr(0, joined.find(part.tags.close));
    if (value.empty()) continue;
    person.Edit();
    person.SetText(part.field, value.substr(0, static_cast<size_t>(part.width)));
  }
}

}  // namespace

void PutInsuredPerson(std::string_view record, std::string& unic, dbf::Table& person,
                      int64_t& added_count) {
  ElementIndex elements(record);
  PutInsuredPerson(elements, unic, person, added_count);
}

void PutInsuredPerson(ElementIndex& elements, std::string& unic, dbf::Table& person,
                      int64_t& added_count) {
  static const std::string kSurname = Cp1251("Фамилия");
  static const std::string kName = Cp1251("Имя");
  static const std::string kPatron = Cp1251("Отчество");
  static const std::string kSex = Cp1251("Пол");
  static const std::string kBirth = Cp1251("ДатаРождения");
  static const std::string kInsuranceNumber = Cp1251("СтраховойНомер");
  static const std::string kPostalIndex = Cp1251("Индекс");
  static const std::string kRussianPassport = Cp1251("ПАСПОРТ РОССИИ");
  static const std::string kDocument = Cp1251("Документ");
  static const std::string kRussianAddress = Cp1251("РоссийскийАдрес");

  const std::string_view record = elements.text();
  if (SeekFullName(person, elements, /*upper=*/true)) {
    person.Edit();
    unic = person.GetText("UNIC");
  } else {
    person.Append();
    SetNewPersonDefaults(person, unic, PersonDefaults::kPensionFund);
  }
  PutElement(person, elements, kSurname, "SURNAME", 20, true);
  PutElement(person, elements, kName, "NAME", 13, true);
  PutElement(person, elements, kPatron, "PATRON", 15, true);
  PutElement(person, elements, kSex, "MAN", kLogicalUnlessFemale, false);
  PutElement(person, elements, kBirth, "DAT_BORN", kDateDmy, false);
  PutElement(person, elements, kInsuranceNumber, "NOM_PF", 14, true);
  PutElement(person, elements, kPostalIndex, "FACE_PI", kWholeNumber, false);
  if (Contains(record, kRussianPassport)) {
    // "КодДок" of the fixed text "<КодДок>21</КодДок>".
    person.Edit();
    person.SetText("KOD_DOC", "21");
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
