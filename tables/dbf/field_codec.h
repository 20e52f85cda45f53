// Conversions between a field's stored bytes and the values the program reads and sets.
//
// Stored forms: C text padded with blanks; N a right-aligned decimal text with the field's
// decimals; L 'T', 'F' or a blank; D "YYYYMMDD" or blanks. Reading gives text: C without
// trailing blanks, N without blanks on either side, L "T", "F" or "", D "dd.mm.yyyy" or "".
// Every Encode function fills exactly the field's width at `out`, or throws Error naming the
// field and `table` (and the value, when it does not fit) and leaves `out` unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/dbf/table.h"
#include "text/values.h"

namespace telmo::dbf {

std::string DecodeField(const FieldDef& field, std::string_view stored);

// The length of `stored` without the blanks at its end: a character field reads as that many
// bytes, and as the empty text when it is 0.
size_t LengthWithoutTrailingBlanks(std::string_view stored);

// C: cut to the width; N: read as a number (blank is 0); L: T/F/Y/N/1/0 (blank clears);
// D: "dd.mm.yyyy" or "YYYYMMDD" (blank clears). The text of C fields arrives already in the
// code page of the file.
void EncodeText(const FieldDef& field, std::string_view table, std::string_view value, char* out);
// C only: `value` (in 1251) cut to the width, translated to code page 866 when `oem`, padded with
// blanks.
void EncodeCharacter(const FieldDef& field, std::string_view value, bool oem, char* out);
// N: the number; D: the day number of the Date scale; C: the decimal text.
void EncodeInteger(const FieldDef& field, std::string_view table, int64_t value, char* out);
// N only: the number, rounded to the field's decimals.
void EncodeDouble(const FieldDef& field, std::string_view table, double value, char* out);
// N: the amount rounded to the field's decimals; C: its decimal text without trailing zeros.
void EncodeAmount(const FieldDef& field, std::string_view table, Amount value, char* out);
// L: 'T'/'F'; C: "T"/"F".
void EncodeLogical(const FieldDef& field, std::string_view table, bool value, char* out);
// D: YYYYMMDD; C: "dd.mm.yyyy".
void EncodeDate(const FieldDef& field, std::string_view table, Date value, char* out);

// The decimal text of `text` (a decimal text as SplitDecimal reads it, with blanks or NULs
// around) rounded half away from zero to `decimals` places, exact however many digits it has;
// false when it is not such a number.
bool NormalizeDecimal(std::string_view text, int decimals, std::string& out);

}  // namespace telmo::dbf
