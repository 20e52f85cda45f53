// Dates and fixed-point amounts as the converters read them from text.
//
// Date: a day number on the scale where day 0 is 30 December 1899 (the scale of the archive's
// programs), so 1 January 1901 is day 367. Amount: a signed number held in units of 1/10000.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telmo {

struct Date {
  int32_t day = 0;  // days since 30.12.1899
  friend bool operator==(Date, Date) = default;
};

std::optional<Date> DateFromYmd(int year, int month, int day);  // nullopt when not a valid date
// The calendar date of a day; a day before the year 1 gives the year 0, one after 9999 the year
// 10000 (month and day 1).
void YmdFromDate(Date date, int& year, int& month, int& day);

// Reads "d<sep>m<sep>yyyy" (one or two digit day and month, two or four digit year; a two-digit
// year is read in the window 1930..2029). Blanks around the text are allowed. nullopt when the
// text is not a valid date in that form.
std::optional<Date> ParseDate(std::string_view text, char separator);

// "dd.mm.yyyy".
std::string FormatDate(Date date);

struct Amount {
  int64_t units = 0;  // value * 10000
  static constexpr int64_t kScale = 10000;
  friend bool operator==(Amount, Amount) = default;
};

// A decimal number as text: an optional sign, digits, and an optional '.' with more digits, at
// least one digit in all. The one form of decimal text that amounts, integers and the numeric
// fields of tables are read in.
struct DecimalText {
  bool negative = false;
  std::string_view whole;     // the digits before the point
  std::string_view fraction;  // the digits after it
  bool has_point = false;
};
// The parts of `text`, or nullopt when it is not of that form (blanks anywhere included).
std::optional<DecimalText> SplitDecimal(std::string_view text);

// Reads a decimal text (SplitDecimal); blanks around the text are allowed. More than four decimals
// are rounded half away from zero. nullopt for anything else (a decimal comma, letters, inner
// blanks, an empty text, or a value out of range).
std::optional<Amount> ParseAmount(std::string_view text);

// Reads a decimal text without a point and with at most 18 digits, blanks around allowed;
// nullopt otherwise.
std::optional<int64_t> ParseInteger(std::string_view text);

// Decimal text of an amount with exactly `decimals` places (rounded half away from zero).
std::string FormatAmount(Amount amount, int decimals);

}  // namespace telmo
