#include "pension/insured_person.h"

#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "pension/person_values.h"
#include "records/person_record.h"
#include "records/put_element.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/text_utils.h"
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
  ElementName element;
  ElementTags tags;  // of the element
  dbf::FieldKey field;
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
      ElementName tag(Cp1251(element));
      ElementTags tags = TagsOf(tag);
      result.push_back({std::move(tag), std::move(tags), dbf::FieldKey(field), width});
    }
    return result;
  }();
  return parts;
}

// The value that AddressPartElement puts between the tags of element `tag`: the parts of the
// element's value joined, each searched in that value as a text of its own. `tag` is an
// ElementName or a name given as text.
template <typename Tag>
std::string AddressPartValue(const TextPart& record, const Tag& tag) {
  static const ElementName kName(Cp1251("ГеографическоеНазвание"));
  static const ElementName kAbbreviation(Cp1251("Сокращение"));
  static const ElementName kNumber(Cp1251("Номер"));
  std::string result;
  const std::optional<std::string_view> value = record.Find(tag);
  if (value && !value->empty()) {
    const TextPart inside = record.Part(*value);
    if (const auto name = inside.Find(kName)) {
      result += *name;
      if (const auto abbreviation = inside.Find(kAbbreviation)) {
        result += ' ';
        result += *abbreviation;
      }
    }
    if (const auto number = inside.Find(kNumber)) result += *number;
  }
  return result;
}

// The value that DocumentElement puts between the tags of element `tag` (as AddressPartValue's).
template <typename Tag>
std::string DocumentValue(const TextPart& record, const Tag& tag) {
  static const ElementName kRomanSeries(Cp1251("СерияРимскиеЦифры"));
  static const ElementName kLetterSeries(Cp1251("СерияРусскиеБуквы"));
  static const ElementName kNumber(Cp1251("НомерУдостоверяющего"));
  std::string result;
  const std::optional<std::string_view> value = record.Find(tag);
  if (value && !value->empty()) {
    if (const auto roman = record.Find(kRomanSeries)) result += *roman;
    if (const auto letters = record.Find(kLetterSeries)) {
      result += ' ';
      result += *letters;
    }
    if (const auto number = record.Find(kNumber)) {
      result += ' ';
      result += *number;
    }
  }
  return result;
}

// PutElement of an element built as "<tag>" + joined + "</tag>" into `field`, cut to `width`; the
// value is read as `values` tells.
void PutBuiltElement(dbf::Table& person, std::string_view joined, const ElementTags& tags,
                     const dbf::FieldKey& field, int width, RecordValues values) {
  std::string decoded;
  std::string_view value = BuiltElementValue(joined, tags.close);
  if (values == RecordValues::kPack2010) value = DecodedValue(value, decoded);
  if (value.empty()) return;
  person.Edit();
  person.SetText(field, value.substr(0, static_cast<size_t>(width)));
}

void PutRussianAddress(const TextPart& record, dbf::Table& person, RecordValues values) {
  static const ElementName kRegion(Cp1251("Регион"));
  if (record.Has(kRegion)) {
    // Each matching row moves its code, so the field ends with the code of the last one.
    const RegionRow* last = nullptr;
    for (const RegionRow& row : RegionTable()) {
      if (Contains(record.text(), row.name)) last = &row;
    }
    if (last != nullptr) {
      person.Edit();
      person.SetText(PensionPerson().region, last->code);
    }
  }
  for (const AddressPart& part : AddressPartTable()) {
    if (record.Has(part.element)) {
      PutBuiltElement(person, AddressPartValue(record, part.element), part.tags, part.field,
                      part.width, values);
    }
  }
}

}  // namespace

FullNameValues InsuredPersonNames(const TextPart& record, RecordValues values,
                                  std::array<std::string, 3>& scratch) {
  FullNameValues names = FindNames(record);
  if (values == RecordValues::kPack2010) {
    for (size_t part = 0; part < names.size(); ++part) {
      names[part] = DecodedValue(names[part], scratch[part]);
    }
  }
  return names;
}

void PutInsuredPerson(const TextPart& record, std::string& unic, dbf::Table& person,
                      int64_t& added_count, RecordValues values) {
  static const ElementName kSex(Cp1251("Пол"));
  static const ElementName kBirth(Cp1251("ДатаРождения"));
  static const ElementName kInsuranceNumber(Cp1251("СтраховойНомер"));
  static const ElementName kPostalIndex(Cp1251("Индекс"));
  static const std::string kRussianPassport = Cp1251("ПАСПОРТ РОССИИ");
  static const ElementName kDocument(Cp1251("Документ"));
  static const ElementTags kDocumentTags = TagsOf(kDocument);
  static const ElementName kRussianAddress(Cp1251("РоссийскийАдрес"));
  const bool pack = values == RecordValues::kPack2010;
  std::string decoded;
  // The value of element `tag`, read as `values` tells.
  const auto value = [&](const ElementName& tag) {
    std::optional<std::string_view> found = record.Find(tag);
    if (found && pack) found = DecodedValue(*found, decoded);
    return found;
  };

  std::array<std::string, 3> decoded_names;
  const FullNameValues names = InsuredPersonNames(record, values, decoded_names);
  const PensionPersonFields& f = PensionPerson();
  if (SeekFullName(person, names)) {
    person.Edit();
    unic = PersonUnic(person);
  } else {
    AppendNewPerson(person, unic, PersonDefaults::kPensionFund);
  }
  for (size_t part = 0; part < f.names.size(); ++part) {
    PutValue(person, names[part], f.names[part], kFullNameKeyParts[part].field.stored_width, true);
  }
  PutValue(person, value(kSex), f.sex, kLogicalUnlessFemale, false);
  PutValue(person, value(kBirth), f.birth, kDateDmy, false);
  if (const std::optional<std::string_view> snils = value(kInsuranceNumber); snils && pack) {
    PutValue(person, UsualSnils(*snils), f.snils, 14, true);
  } else {
    PutValue(person, snils, f.snils, 14, true);
  }
  PutValue(person, value(kPostalIndex), f.postal_index, kWholeNumber, false);
  if (Contains(record.text(), kRussianPassport)) {
    // "КодДок" of the fixed text "<КодДок>21</КодДок>".
    person.Edit();
    person.SetText(f.document_code, "21");
    PutBuiltElement(person, DocumentValue(record, kDocument), kDocumentTags, f.document_number, 24,
                    values);
  }
  if (record.Has(kRussianAddress)) PutRussianAddress(record, person, values);
  CompleteAddress(person);
  if (ThirdFieldCounts(person)) ++added_count;
  person.Edit();
  person.Post();
}

std::vector<dbf::FieldKey> InsuredPersonFields() {
  std::vector<dbf::FieldKey> keys = PersonValuesFields();
  for (const AddressPart& part : AddressPartTable()) keys.push_back(part.field);
  return keys;
}

std::string AddressPartElement(const TextPart& text, std::string_view tag) {
  const ElementTags tags = TagsOf(tag);
  return tags.open + AddressPartValue(text, tag) + tags.close;
}

std::string DocumentElement(const TextPart& text, std::string_view tag) {
  const ElementTags tags = TagsOf(tag);
  return tags.open + DocumentValue(text, tag) + tags.close;
}

}  // namespace telmo
