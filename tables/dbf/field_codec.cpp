#include "tables/dbf/field_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/error.h"
#include "text/codepage.h"
#include "text/text_utils.h"

namespace telmo::dbf {
namespace {

// Numbers and dates are read without the blanks and NULs around them.
constexpr std::string_view kBlankOrNul(" \0", 2);

std::string TypeText(const FieldDef& field) {
  std::string text(1, static_cast<char>(field.type));
  text += std::to_string(field.length);
  if (field.type == FieldType::kNumeric && field.decimals > 0)
    text += "." + std::to_string(field.decimals);
  return text;
}

std::string Where(const FieldDef& field, std::string_view table) {
  return "поле " + field.name + " таблицы " + std::string(table);
}

[[noreturn]] void WrongKind(const FieldDef& field, std::string_view table, std::string_view kind) {
  throw Error::BadInput(Where(field, table) + " (" + TypeText(field) + ") не принимает " +
                        std::string(kind));
}

// Small copies and fills written in place: the texts of fields are a few bytes, for which a
// library call costs more than the bytes. Nothing outside [0, size) is read or written.
template <size_t kBytes>
void Move(char* to, const char* from) {
  char word[kBytes];
  std::memcpy(word, from, kBytes);
  std::memcpy(to, word, kBytes);
}

[[gnu::always_inline]] inline void CopyBytes(char* to, const char* from, size_t size) {
  if (size >= 8) {
    for (size_t at = 0; at + 8 < size; at += 8) Move<8>(to + at, from + at);
    Move<8>(to + size - 8, from + size - 8);
  } else if (size >= 4) {
    Move<4>(to, from);
    Move<4>(to + size - 4, from + size - 4);
  } else if (size >= 2) {
    Move<2>(to, from);
    Move<2>(to + size - 2, from + size - 2);
  } else if (size == 1) {
    *to = *from;
  }
}

[[gnu::always_inline]] inline void FillBlanks(char* to, size_t size) {
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (size >= 8) {
    for (size_t at = 0; at + 8 < size; at += 8) Move<8>(to + at, kBlanks);
    Move<8>(to + size - 8, kBlanks);
  } else if (size >= 4) {
    Move<4>(to, kBlanks);
    Move<4>(to + size - 4, kBlanks);
  } else if (size >= 2) {
    Move<2>(to, kBlanks);
    Move<2>(to + size - 2, kBlanks);
  } else if (size == 1) {
    *to = ' ';
  }
}

void PutPadded(const FieldDef& field, std::string_view text, char* out) {
  const size_t width = static_cast<size_t>(field.length);
  const size_t n = std::min(width, text.size());
  CopyBytes(out, text.data(), n);
  FillBlanks(out + n, width - n);
}

void PutNumber(const FieldDef& field, std::string_view table, std::string_view number, char* out) {
  const size_t width = static_cast<size_t>(field.length);
  if (number.size() > width) [[unlikely]]
    throw Error::BadInput(Where(field, table) + ": значение " + std::string(number) +
                          " не помещается в " + TypeText(field));
  FillBlanks(out, width - number.size());
  CopyBytes(out + (width - number.size()), number.data(), number.size());
}

// `value` (0 <= value < 10^width) as `width` decimal digits with leading zeros.
void PutDigits(int value, char* out, int width) {
  for (int i = width; i-- > 0; value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

std::string YmdText(const FieldDef& field, std::string_view table, Date date) {
  int year = 0, month = 0, day = 0;
  YmdFromDate(date, year, month, day);
  if (year < 1 || year > 9999)
    throw Error::BadInput(Where(field, table) + ": день " + std::to_string(date.day) +
                          " лежит вне годов 1..9999");
  std::string text(8, '0');
  PutDigits(year, text.data(), 4);
  PutDigits(month, text.data() + 4, 2);
  PutDigits(day, text.data() + 6, 2);
  return text;
}

std::string DmyText(const FieldDef& field, std::string_view table, Date date) {
  const std::string ymd = YmdText(field, table, date);
  return ymd.substr(6, 2) + "." + ymd.substr(4, 2) + "." + ymd.substr(0, 4);
}

// The shortest decimal text of an amount: no zeros at the end of the places, no point without
// places ("-12.5", "3"), written to end at `end`; returns where it begins.
char* ShortAmountText(Amount value, char* end) {
  const bool negative = value.units < 0;
  uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value.units) : static_cast<uint64_t>(value.units);
  const auto scale = static_cast<uint64_t>(Amount::kScale);
  uint64_t places = magnitude % scale;
  magnitude /= scale;
  char* begin = end;
  if (places != 0) {
    int digits = 4;
    for (; places % 10 == 0; places /= 10) --digits;
    for (; digits > 0; --digits, places /= 10) *--begin = static_cast<char>('0' + places % 10);
    *--begin = '.';
  }
  do {
    *--begin = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--begin = '-';
  return begin;
}

// Adds one unit in the last place to a string of decimal digits; returns false on overflow
// into a new leading digit (the caller prepends '1').
bool IncrementDigits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      return true;
    }
  }
  return false;
}

}  // namespace

bool NormalizeDecimal(std::string_view text, int decimals, std::string& out) {
  const std::string_view trimmed = Trim(text, kBlankOrNul);
  // Digits alone into a field without decimals, as postal indexes and codes come: the digits
  // without their leading zeros, which is what the general form below gives them.
  if (decimals == 0 && !trimmed.empty() && std::all_of(trimmed.begin(), trimmed.end(), IsDigit)) {
    const size_t first = trimmed.find_first_not_of('0');
    out.assign(first == std::string_view::npos ? std::string_view("0") : trimmed.substr(first));
    return true;
  }
  const std::optional<DecimalText> parts = SplitDecimal(trimmed);
  if (!parts) return false;
  const std::string_view whole = parts->whole;
  const std::string_view fraction = parts->fraction;

  std::string digits(whole);
  digits += fraction.substr(0, std::min<size_t>(fraction.size(), decimals));
  digits.append(static_cast<size_t>(decimals) - (digits.size() - whole.size()), '0');
  if (fraction.size() > static_cast<size_t>(decimals) && fraction[decimals] >= '5' &&
      !IncrementDigits(digits))
    digits.insert(digits.begin(), '1');
  const size_t whole_length = digits.size() - static_cast<size_t>(decimals);
  std::string integer = digits.substr(0, whole_length);
  const size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? "0" : integer.substr(first);
  const std::string places = digits.substr(whole_length);
  const bool zero = integer == "0" && places.find_first_not_of('0') == std::string::npos;
  out = (parts->negative && !zero ? "-" : "") + integer;
  if (decimals > 0) out += "." + places;
  return true;
}

size_t LengthWithoutTrailingBlanks(std::string_view stored) {
  // Eight bytes at a time while they are all blanks: a field's text is mostly padding.
  constexpr uint64_t kBlanks = 0x2020202020202020u;
  const char* const bytes = stored.data();
  size_t size = stored.size();
  for (uint64_t word; size >= 8; size -= 8) {
    std::memcpy(&word, bytes + size - 8, 8);
    if (word != kBlanks) break;
  }
  while (size > 0 && bytes[size - 1] == ' ') --size;
  return size;
}

std::string DecodeField(const FieldDef& field, std::string_view stored) {
  switch (field.type) {
    case FieldType::kCharacter:
      return std::string(stored.substr(0, LengthWithoutTrailingBlanks(stored)));
    case FieldType::kNumeric:
      return std::string(Trim(stored, kBlankOrNul));
    case FieldType::kLogical:
      switch (stored.empty() ? ' ' : stored[0]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
          return "T";
        case 'F':
        case 'f':
        case 'N':
        case 'n':
          return "F";
        default:
          return "";
      }
    case FieldType::kDate: {
      const std::string_view text = Trim(stored, kBlankOrNul);
      if (text.size() == 8 && std::all_of(text.begin(), text.end(), IsDigit))
        return std::string(text.substr(6, 2)) + "." + std::string(text.substr(4, 2)) + "." +
               std::string(text.substr(0, 4));
      return std::string(text);
    }
  }
  return std::string(stored);
}

void EncodeText(const FieldDef& field, std::string_view table, std::string_view value, char* out) {
  switch (field.type) {
    case FieldType::kCharacter:
      PutPadded(field, value, out);
      return;
    case FieldType::kNumeric: {
      std::string number;
      if (Trim(value, kBlankOrNul).empty()) {
        NormalizeDecimal("0", field.decimals, number);
      } else if (!NormalizeDecimal(value, field.decimals, number)) {
        throw Error::BadInput(Where(field, table) + ": \"" + Utf8From1251(value) + "\" — не число");
      }
      PutNumber(field, table, number, out);
      return;
    }
    case FieldType::kLogical: {
      std::string_view text = Trim(value, kBlankOrNul);
      if (text.empty()) {
        *out = ' ';
        return;
      }
      if (text.front() == '.') text.remove_prefix(1);
      switch (text.empty() ? '?' : text.front()) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
        case '1':
          *out = 'T';
          return;
        case 'F':
        case 'f':
        case 'N':
        case 'n':
        case '0':
          *out = 'F';
          return;
        default:
          throw Error::BadInput(Where(field, table) + ": \"" + Utf8From1251(value) +
                                "\" — не логическое значение");
      }
    }
    case FieldType::kDate: {
      const std::string_view text = Trim(value, kBlankOrNul);
      if (text.empty()) {
        std::memset(out, ' ', 8);
        return;
      }
      std::optional<Date> date;
      if (text.size() == 8 && std::all_of(text.begin(), text.end(), IsDigit)) {
        const auto number = [&](size_t at, size_t n) {
          return std::stoi(std::string(text.substr(at, n)));
        };
        date = DateFromYmd(number(0, 4), number(4, 2), number(6, 2));
      } else {
        date = ParseDate(text, '.');
      }
      if (!date)
        throw Error::BadInput(Where(field, table) + ": \"" + Utf8From1251(value) + "\" — не дата");
      std::memcpy(out, YmdText(field, table, *date).data(), 8);
      return;
    }
  }
}

void EncodeCharacter(const FieldDef& field, std::string_view value, bool oem, char* out) {
  const size_t width = static_cast<size_t>(field.length);
  const size_t n = std::min(width, value.size());
  if (oem) {
    Oem866From1251Copy(value.substr(0, n), out);
  } else {
    CopyBytes(out, value.data(), n);
  }
  FillBlanks(out + n, width - n);
}

void EncodeInteger(const FieldDef& field, std::string_view table, int64_t value, char* out) {
  switch (field.type) {
    case FieldType::kNumeric: {
      // Digits written from the right: an int64 takes at most 20 and a sign, decimals at most 255.
      char text[24 + 256];
      char* end = text + sizeof text;
      char* begin = end;
      for (int i = 0; i < field.decimals; ++i) *--begin = '0';
      if (field.decimals > 0) *--begin = '.';
      uint64_t magnitude =
          value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
      do {
        *--begin = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (value < 0) *--begin = '-';
      PutNumber(field, table, std::string_view(begin, static_cast<size_t>(end - begin)), out);
      return;
    }
    case FieldType::kDate:
      if (value < INT32_MIN || value > INT32_MAX)
        throw Error::BadInput(Where(field, table) + ": день " + std::to_string(value) +
                              " — не дата");
      std::memcpy(out, YmdText(field, table, Date{static_cast<int32_t>(value)}).data(), 8);
      return;
    case FieldType::kCharacter:
      PutPadded(field, std::to_string(value), out);
      return;
    case FieldType::kLogical:
      WrongKind(field, table, "целое число");
  }
}

void EncodeDouble(const FieldDef& field, std::string_view table, double value, char* out) {
  if (field.type != FieldType::kNumeric) WrongKind(field, table, "дробное число");
  if (!std::isfinite(value))
    throw Error::BadInput(Where(field, table) + ": значение — не конечное число");
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", field.decimals, value);
  std::string number;
  NormalizeDecimal(text, field.decimals, number);
  PutNumber(field, table, number, out);
}

void EncodeAmount(const FieldDef& field, std::string_view table, Amount value, char* out) {
  // At most 20 digits, a sign, a point and 255 places.
  char text[24 + 256];
  char* const end = text + sizeof text;
  switch (field.type) {
    case FieldType::kNumeric: {
      // The amount's decimal text rounded to the field's decimals (the fifth place and beyond
      // only ever add zeros), written from the right.
      const int decimals = field.decimals;
      const bool negative = value.units < 0;
      uint64_t magnitude =
          negative ? 0 - static_cast<uint64_t>(value.units) : static_cast<uint64_t>(value.units);
      int zeros = 0;  // places beyond the amount's four
      if (decimals < 4) {
        uint64_t divisor = 1;
        for (int i = decimals; i < 4; ++i) divisor *= 10;
        magnitude = (magnitude + divisor / 2) / divisor;  // half a unit of the last place rounds up
      } else {
        zeros = decimals - 4;
      }
      const bool zero = magnitude == 0;  // a negative amount that rounds to 0 has no sign
      char* begin = end;
      for (int i = 0; i < zeros; ++i) *--begin = '0';
      for (int i = 0; i < decimals - zeros; ++i, magnitude /= 10) {
        *--begin = static_cast<char>('0' + magnitude % 10);
      }
      if (decimals > 0) *--begin = '.';
      do {
        *--begin = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (negative && !zero) *--begin = '-';
      PutNumber(field, table, std::string_view(begin, static_cast<size_t>(end - begin)), out);
      return;
    }
    case FieldType::kCharacter: {
      const char* const begin = ShortAmountText(value, end);
      PutPadded(field, std::string_view(begin, static_cast<size_t>(end - begin)), out);
      return;
    }
    default:
      WrongKind(field, table, "сумму");
  }
}

void EncodeLogical(const FieldDef& field, std::string_view table, bool value, char* out) {
  switch (field.type) {
    case FieldType::kLogical:
      *out = value ? 'T' : 'F';
      return;
    case FieldType::kCharacter:
      PutPadded(field, value ? "T" : "F", out);
      return;
    default:
      WrongKind(field, table, "логическое значение");
  }
}

void EncodeDate(const FieldDef& field, std::string_view table, Date value, char* out) {
  switch (field.type) {
    case FieldType::kDate:
      std::memcpy(out, YmdText(field, table, value).data(), 8);
      return;
    case FieldType::kCharacter:
      PutPadded(field, DmyText(field, table, value), out);
      return;
    default:
      WrongKind(field, table, "дату");
  }
}

}  // namespace telmo::dbf
