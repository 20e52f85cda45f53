#include "pension/insured_person.h"

#include <array>
#include <cstring>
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

// Whether `part` occurs in `text`. The names looked for begin with letters that are frequent in
// the records, so a candidate is tested on its second byte before it is compared whole.
bool Contains(std::string_view text, std::string_view part) {
  if (part.size() < 2) return text.find(part) != std::string_view::npos;
  if (text.size() < part.size()) return false;
  const char* at = text.data();
  const char* const last = at + (text.size() - part.size());  // the last possible start
  while (at <= last) {
    at = static_cast<const char*>(std::memchr(at, part[0], static_cast<size_t>(last - at) + 1));
    if (at == nullptr) return false;
    if (at[1] == part[1] && std::memcmp(at, part.data(), part.size()) == 0) return true;
    ++at;
  }
  return false;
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

// The value that DocumentElement puts between the tags of element `tag`.
std::string DocumentValue(ElementIndex& elements, std::string_view tag) {
  static const std::string kRomanSeries = Cp1251("СерияРимскиеЦифры");
  static const std::string kLetterSeries = Cp1251("СерияРусскиеБуквы");
  static const std::string kNumber = Cp1251("НомерУдостоверяющего");
  std::string result;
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
  return result;
}

std::string DocumentElement(ElementIndex& elements, std::string_view tag) {
  const ElementTags tags = TagsOf(tag);
  return tags.open + DocumentValue(elements, tag) + tags.close;
}

// PutElement of an element built as "<tag>" + joined + "</tag>" into `field`, cut to `width`: its
// value reads back as `joined` up to the first closing tag among it (a closing tag begins with
// '<' and ends with '>', so none runs across the joins or starts inside the opening tag).
void PutBuiltElement(dbf::Table& person, std::string_view joined, const ElementTags& tags,
                     const char* field, int width) {
  const std::string_view value = joined.substr(0, joined.find(tags.close));
  if (value.empty()) return;
  person.Edit();
  person.SetText(field, value.substr(0, static_cast<size_t>(width)));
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
    if (elements.Find(part.element)) {
      PutBuiltElement(person, AddressPartValue(elements, part.element), part.tags, part.field,
                      part.width);
    }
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
  static const ElementTags kDocumentTags = TagsOf(kDocument);
  static const std::string kRussianAddress = Cp1251("РоссийскийАдрес");

  const std::string_view record = elements.text();
  if (SeekFullName(person, elements)) {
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
    PutBuiltElement(person, DocumentValue(elements, kDocument), kDocumentTags, "PASP", 24);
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
