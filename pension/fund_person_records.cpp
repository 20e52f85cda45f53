/*
 * Turns each "ЗЛ" element of a fund form into a person record. ConvertPersonRecords drives the
 * reading and writing, and the callback given to it picks the person's values out of one record's
 * text. The callback first cuts off the subsections, then indexes what is left and looks the
 * elements up by name.
 */
#include "pension/fund_person_records.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "pension/person_records.h"
#include "text/codepage.h"
#include "text/xml_element.h"

namespace telmo {

void ConvertFundForms(Run& run, PersonInput& input) {
  static const PersonRecordKind kKind = {
      Cp1251("ЗЛ"),
      Cp1251("записи о застрахованных лицах"),
      Cp1251("Записи о застрахованных лицах (ЗЛ)"),
      Cp1251("запись о застрахованном лице"),
      Cp1251("записей о застрахованных лицах"),
      "документ ПФР/СФР без сведений о застрахованных лицах (<ЗЛ>): ни один режим такие файлы "
      "не читает; ничего не записано"};
  // The person's own elements stand before the subsections of the record, which may hold
  // elements of the same names.
  static const std::string kSubsections[] = {Cp1251("<СЗВ-"), Cp1251("<ТрудоваяДеятельность"),
                                             Cp1251("<СтажевыйПериод"), Cp1251("<СЗПГос")};
  static const ElementName kSnils(Cp1251("СНИЛС"));
  static const ElementName kSurname(Cp1251("Фамилия"));
  static const ElementName kName(Cp1251("Имя"));
  static const ElementName kPatron(Cp1251("Отчество"));
  static const ElementName kInn(Cp1251("ИНН"));
  static const ElementName kBirth(Cp1251("ДатаРождения"));
  static const ElementName kCitizenship(Cp1251("Гражданство"));
  // Has to come before the conversion starts reading, or the "ЗЛ" elements inside these registers
  // would be taken for records.
  input.Skip(Cp1251("ДСВ"));
  ElementMap map;
  // Declared outside the callback because the values handed back may be views into these strings.
  // Each value has a slot of its own, so decoding one does not overwrite another.
  std::array<std::string, 4> decoded;  // the names and the birth date as the record holds them
  ConvertPersonRecords(run, input, kKind,
                       [&](std::string_view text, PersonValues& values, std::string&) {
                         size_t person_end = text.size();
                         for (const std::string& subsection : kSubsections) {
                           // The earliest subsection wins: with matches at 180 and 240 the
                           // person's part is the first 180 characters. A subsection that is
                           // absent gives npos, which is larger than any size and so changes
                           // nothing. The search starts at 1, so a match at the very beginning
                           // cannot leave the part empty.
                           person_end = std::min(person_end, text.find(subsection, 1));
                         }
                         map.Reset(text.substr(0, person_end));
                         const TextPart person(map);
                         const auto value = [&](const ElementName& tag, std::string& scratch) {
                           const std::optional<std::string_view> found = person.Find(tag);
                           // A missing name becomes an empty one.
                           return found ? DecodedValue(*found, scratch) : std::string_view();
                         };
                         values.names = {value(kSurname, decoded[0]), value(kName, decoded[1]),
                                         value(kPatron, decoded[2])};
                         values.snils = person.Find(kSnils);
                         values.inn = person.Find(kInn);
                         values.citizenship = person.Find(kCitizenship);
                         if (const std::optional<std::string_view> birth = person.Find(kBirth)) {
                           // A date that does not convert leaves `values.birth` as it came in.
                           if (std::optional<std::string> dmy = DmyOfIsoDate(*birth)) {
                             decoded[3] = std::move(*dmy);
                             values.birth = decoded[3];
                           }
                         }
                         // No record is turned down here, even one without names or numbers.
                         return RecordVerdict::kWrite;
                       });
}

}  // namespace telmo
