#include "records/put_element.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "platform/error.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/text_utils.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

// The elements of the three names, in the order of the full-name index's fields
// (kFullNameKeyParts).
const ElementName& NameTag(int part) {
  static const ElementName kTags[] = {ElementName(Cp1251("Фамилия")), ElementName(Cp1251("Имя")),
                                      ElementName(Cp1251("Отчество"))};
  return kTags[part];
}

size_t StoredWidth(int part) {
  return static_cast<size_t>(kFullNameKeyParts[part].field.stored_width);
}

size_t KeyWidth(int part) {
  return static_cast<size_t>(kFullNameKeyParts[part].key_width);
}

// The three name segments of `values`, each trimmed of characters up to 32 when `trim`, cut to
// the width its name is stored in, upper-cased when `upper`, and padded to its width in the
// full-name index.
std::string NameKey(const FullNameValues& values, bool trim, bool upper) {
  std::string key;
  key.reserve(KeyWidth(0) + KeyWidth(1) + KeyWidth(2));
  for (int part = 0; part < 3; ++part) {
    std::string_view value = values[part];
    if (trim) value = TrimControls(value);
    const size_t at = key.size();
    key += value.substr(0, StoredWidth(part));
    if (upper) {
      for (size_t i = at; i < key.size(); ++i) key[i] = Upper1251(key[i]);
    }
    key.resize(at + KeyWidth(part), ' ');
  }
  return key;
}

// Tells the table's sink, if it has one, that `value` went to `field` as `stored`.
void Report(dbf::Table& table, dbf::ValueChange change, std::string_view field,
            std::string_view value, std::string_view stored) {
  if (dbf::ValueChangeSink* sink = table.value_change_sink(); sink != nullptr)
    sink->Changed(change, table.name(), field, value, stored);
}

// Stores the number `value`, or 0 when it does not read (and tells the sink so).
void SetNumber(dbf::Table& table, const dbf::FieldKey& field, int code, std::string_view value) {
  bool read = true;
  if (code == kWholeNumber) {
    const std::optional<int64_t> number = ParseInteger(value);
    read = number.has_value();
    table.SetInteger(field, number.value_or(0));
  } else {
    const std::optional<Amount> amount = ParseAmount(value);
    read = amount.has_value();
    table.SetAmount(field, amount.value_or(Amount{}));
  }
  if (!read) [[unlikely]]
    Report(table, dbf::ValueChange::kNotRead, field.name(), value, "0");
}

}  // namespace

void PutValue(dbf::Table& table, const std::optional<std::string_view>& found,
              const dbf::FieldKey& field, int code, bool upper) {
  if (!found || found->empty()) return;
  const std::string_view value = *found;
  static const char kFemale = Cp1251("Ж")[0];

  if (code > 0) {
    const std::string_view kept = value.substr(0, static_cast<size_t>(code));
    if (kept.size() < value.size() && value.find_first_not_of(' ', kept.size()) != value.npos)
        [[unlikely]]
      Report(table, dbf::ValueChange::kCut, field.name(), value, upper ? Upper1251(kept) : kept);
    table.Edit();
    char upper_kept[256];  // room for any character field's width
    if (upper && kept.size() <= sizeof upper_kept) {
      CopyUpper(kept.data(), kept.size(), upper_kept, /*oem=*/false);
      table.SetText(field, std::string_view(upper_kept, kept.size()));
    } else if (upper) {
      table.SetText(field, Upper1251(kept));
    } else {
      table.SetText(field, kept);
    }
  } else if (code == kLogicalUnless2 || code == kLogicalUnlessFemale) {
    const char no = code == kLogicalUnless2 ? '2' : kFemale;
    table.Edit();
    table.SetLogical(field, value.front() != no);
  } else if (code == kLogicalIf1) {
    table.Edit();
    table.SetLogical(field, value == "1");
  } else if (code == kDateDmy) {
    const std::optional<Date> date = ParseDate(value, '.');
    if (!date) {
      Report(table, dbf::ValueChange::kNotRead, field.name(), value, "");
      return;
    }
    try {
      table.Edit();
      // A field the table lacks is ignored for dates alone.
      if (table.HasField(field)) table.SetDate(field, *date);
    } catch (const Error& error) {
      // A date the field cannot take is dropped; a failing file is not a date.
      if (!error.IsBadInput()) throw;
      Report(table, dbf::ValueChange::kNotRead, field.name(), value, "");
    }
  } else if (code == kAmount || code == kWholeNumber) {
    try {
      table.Edit();
      SetNumber(table, field, code, value);
    } catch (const Error& error) {
      // A number the field cannot hold is stored as 0; a failure of that is the caller's.
      if (!error.IsBadInput()) throw;
      table.Edit();
      SetNumber(table, field, code, "0");
      Report(table, dbf::ValueChange::kNotRead, field.name(), value, "0");
    }
  }
}

std::string FullNameKey(const TextPart& text) {
  std::string key;
  for (int part = 0; part < 3; ++part) {
    const std::string_view value = text.Find(NameTag(part)).value_or(std::string_view());
    const size_t at = key.size();
    key.resize(at + KeyWidth(part));
    FoldName(value, KeyWidth(part), key.data() + at, /*oem=*/false);
  }
  return key;
}

FullNameValues FindNames(const TextPart& text) {
  FullNameValues values;
  for (int part = 0; part < 3; ++part)
    values[part] = text.Find(NameTag(part)).value_or(std::string_view());
  return values;
}

uint64_t PersonKey(const FullNameValues& names) {
  // FNV-1a over each name as NameKey(names, true, true) holds it, without building the key: the
  // trailing blanks of a name cut to its width pad like those of the key, so they are left out,
  // and each name ends with its length.
  uint64_t hash = 0xCBF29CE484222325ull;
  const auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  };
  for (int part = 0; part < 3; ++part) {
    std::string_view value = TrimControls(names[static_cast<size_t>(part)]);
    value = value.substr(0, StoredWidth(part));
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    for (const char c : value) mix(static_cast<unsigned char>(Upper1251(c)));
    mix(static_cast<unsigned char>(value.size()));
  }
  return hash;
}

std::string StoredNameKey(const TextPart& text, bool upper) {
  return NameKey(FindNames(text), /*trim=*/false, upper);
}

// The engine compares the names trimmed and upper-cased, so letter case and blanks around the
// names never split one person. A name longer than its stored width is cut before it is stored,
// blanks and all: the names are sought trimmed and then cut, and else cut as they stand, which
// is how the statement would store them.
bool SeekFullName(dbf::Table& table, const FullNameValues& names) {
  const std::string trimmed = NameKey(names, /*trim=*/true, /*upper=*/false);
  if (table.SeekFolded(trimmed)) return true;
  const std::string as_stored = NameKey(names, /*trim=*/false, /*upper=*/false);
  return as_stored != trimmed && table.SeekFolded(as_stored);
}

bool SeekFullName(dbf::Table& table, const TextPart& text) {
  return SeekFullName(table, FindNames(text));
}

}  // namespace telmo
