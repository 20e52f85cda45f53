// Moving element values out of statement text into table fields, and the full-name keys.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tables/dbf/table.h"
#include "text/xml_element.h"

namespace telmo {

// Conversion codes of PutElement: a positive width keeps that many characters of a text value.
enum ElementCode : int {
  kLogicalUnless2 = 0,        // true unless the value begins with "2"
  kDateDmy = -1,              // day.month.year; an invalid date stores nothing
  kAmount = -2,               // decimal number with '.', four decimals; 0 when it does not read
  kWholeNumber = -3,          // signed integer; 0 when it does not read
  kLogicalUnlessFemale = -4,  // true unless the value begins with "Ж"
  kLogicalIf1 = -5,           // true only when the value is "1"
};

// Stores `value`, an element's value found already (nullopt: absent), as PutElement does.
void PutValue(dbf::Table& table, const std::optional<std::string_view>& value,
              const dbf::FieldKey& field, int code, bool upper);

// Finds element `tag` (an ElementName, or a name given as text) in `text` and stores its value,
// converted by `code`, into `field` of `table`. An absent or empty element leaves the table
// untouched. Otherwise the table is put into editing by the edit-state rule (Table::Edit) and the
// field set. A numeric value the field cannot hold is stored as 0; a date that the field cannot
// take is dropped, and so is a date for a field the table lacks (an optional key). `upper`
// upper-cases a text.
template <typename Tag>
void PutElement(dbf::Table& table, const TextPart& text, const Tag& tag, const dbf::FieldKey& field,
                int code, bool upper) {
  PutValue(table, text.Find(tag), field, code, upper);
}

// The full-name key of the elements "Фамилия", "Имя" and "Отчество": each value folded by
// FoldName (text/text_utils.h) to the width of its field in the full-name index
// (kFullNameKeyParts), as the index folds the names it holds (code page 1251). An absent element
// gives blanks.
std::string FullNameKey(const TextPart& text);

// The key under which the full-name index ("SURNAME+NAME+PATRON", kFullNameKeyParts) holds the
// record that PutElement would write from `text` when the names are stored cut to their stored
// widths (upper-cased when `upper`). Seeking with this key finds a person again whenever the new
// statement stores the same name fields, however long or cased they are.
std::string StoredNameKey(const TextPart& text, bool upper);

// The values of the three names of a person: surname, name, patronymic (empty when absent).
using FullNameValues = std::array<std::string_view, 3>;

// The names of `text`: the elements "Фамилия", "Имя" and "Отчество".
FullNameValues FindNames(const TextPart& text);

// A hash of the person that SeekFullName finds by `names` (the names trimmed of characters up to
// 32, cut to their stored widths and upper-cased): the same for two statements of one person, for
// the run's count of people.
uint64_t PersonKey(const FullNameValues& names);

// The join by name that every mode shares. Seeks the person of `text` on `table`'s full-name
// index: a record whose names, trimmed of characters up to 32 and upper-cased (Latin, Cyrillic,
// Ё), equal those of `text` cut to the widths the names are stored in (trimmed before the cut,
// or else as they stand). So one person is found again whatever letter case either statement
// wrote and whatever blanks stand around the names.
// True when found; the record is then current. REQUIRES: the current order is the full-name
// index.
bool SeekFullName(dbf::Table& table, const TextPart& text);
// The same for names given as values.
bool SeekFullName(dbf::Table& table, const FullNameValues& names);

}  // namespace telmo
