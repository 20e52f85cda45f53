#include "text/values.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "text/text_utils.h"

namespace telmo {
namespace {

// Day 0 of the Date scale.
constexpr std::chrono::sys_days kDay0 =
    std::chrono::year{1899} / std::chrono::December / std::chrono::day{30};

// Reads 1 to `max_digits` decimal digits from `at` up to `stop` or the end; false for anything
// else. On success `at` is left on `stop`, or at the end.
bool ReadNumber(const char*& at, const char* end, char stop, size_t max_digits, int& value) {
  const char* const begin = at;
  value = 0;
  for (; at != end && *at != stop; ++at) {
    if (!IsDigit(*at) || static_cast<size_t>(at - begin) == max_digits) return false;
    value = value * 10 + (*at - '0');
  }
  return at != begin;
}

}  // namespace

std::optional<Date> DateFromYmd(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  static constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
  if (day > kMonthDays[static_cast<size_t>(month - 1)] + (month == 2 && leap ? 1 : 0)) {
    return std::nullopt;
  }
  // Days of the proleptic Gregorian calendar counted in years that begin on 1 March, so that the
  // leap day ends its year: the count of whole 400-, 100- and 4-year cycles before the date, then
  // the days of its months (153 days in each five months from March on). Every date of every
  // record is converted here.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = y / 400;
  const int year_of_era = y - era * 400;
  const int day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Day 0 of the cycles is 1 March of year 0, 693 899 days before day 0 of the Date scale.
  constexpr int kDay0OfCycles = 693899;
  return Date{era * 146097 + day_of_era - kDay0OfCycles};
}

void YmdFromDate(Date date, int& year, int& month, int& day) {
  using std::chrono::year_month_day;
  static constexpr std::chrono::sys_days kFirst = std::chrono::year{1} / 1 / 1;
  static constexpr std::chrono::sys_days kLast = std::chrono::year{9999} / 12 / 31;
  const std::chrono::sys_days days = kDay0 + std::chrono::days{date.day};
  // The calendar types hold only years near these; a day beyond them is named by its side.
  if (days < kFirst || days > kLast) {
    year = days < kFirst ? 0 : 10000;
    month = 1;
    day = 1;
    return;
  }
  const year_month_day ymd{days};
  year = static_cast<int>(ymd.year());
  month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  day = static_cast<int>(static_cast<unsigned>(ymd.day()));
}

std::optional<Date> ParseDate(std::string_view text, char separator) {
  // One pass: day and month each end at a separator; the year runs to the end, where a further
  // separator is no digit.
  text = Trim(text);
  const char* at = text.data();
  const char* const end = at + text.size();
  int day = 0, month = 0, year = 0;
  if (!ReadNumber(at, end, separator, 2, day) || at == end) return std::nullopt;
  ++at;
  if (!ReadNumber(at, end, separator, 2, month) || at == end) return std::nullopt;
  const char* const year_text = ++at;
  if (!ReadNumber(at, end, '\0', 4, year) || at != end) return std::nullopt;
  const size_t year_digits = static_cast<size_t>(end - year_text);
  if (year_digits == 2) {
    year += year < 30 ? 2000 : 1900;
  } else if (year_digits != 4) {
    return std::nullopt;
  }
  return DateFromYmd(year, month, day);
}

std::string FormatDate(Date date) {
  int year = 0, month = 0, day = 0;
  YmdFromDate(date, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
  return text;
}

// The parts are views into `text`, so they last only as long as the caller's characters.
std::optional<DecimalText> SplitDecimal(std::string_view text) {
  // One pass, in place: numbers are read for every amount of every record.
  DecimalText parts;
  const char* at = text.data();
  const char* const end = at + text.size();
  if (at < end && (*at == '-' || *at == '+')) parts.negative = *at++ == '-';
  const char* const whole = at;
  while (at < end && IsDigit(*at)) ++at;
  parts.whole = std::string_view(whole, static_cast<size_t>(at - whole));
  if (at < end && *at == '.') {
    parts.has_point = true;
    const char* const fraction = ++at;
    while (at < end && IsDigit(*at)) ++at;
    parts.fraction = std::string_view(fraction, static_cast<size_t>(at - fraction));
  }
  // "5." and ".5" pass, a lone "." or sign does not.
  if (at != end || (parts.whole.empty() && parts.fraction.empty())) return std::nullopt;
  return parts;
}

std::optional<Amount> ParseAmount(std::string_view text) {
  // SplitDecimal's form in one pass, the value built as it goes: every amount of every record
  // is read here.
  const std::string_view trimmed = Trim(text);
  const char* at = trimmed.data();
  const char* const end = at + trimmed.size();
  bool negative = false;
  if (at < end && (*at == '-' || *at == '+')) negative = *at++ == '-';
  constexpr int64_t kMaxWhole = 900'000'000'000'000;  // keeps units within int64
  int64_t units = 0;
  bool digits = false;
  for (; at < end && IsDigit(*at); ++at) {
    units = units * 10 + (*at - '0');
    if (units > kMaxWhole) return std::nullopt;
    digits = true;
  }
  units *= Amount::kScale;
  if (at < end && *at == '.') {
    static constexpr int64_t kPlaces[] = {1000, 100, 10, 1};
    ++at;
    for (size_t i = 0; at < end && IsDigit(*at); ++at, ++i) {
      digits = true;
      if (i < 4) {
        units += (*at - '0') * kPlaces[i];
      } else if (i == 4 && *at >= '5') {
        ++units;  // the fifth decimal rounds half away from zero
      }
    }
  }
  if (at != end || !digits) return std::nullopt;
  return Amount{negative ? -units : units};
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  const std::optional<DecimalText> parts = SplitDecimal(Trim(text));
  if (!parts || parts->has_point || parts->whole.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : parts->whole) value = value * 10 + (c - '0');
  return parts->negative ? -value : value;
}

std::string FormatAmount(Amount amount, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 4) decimals = 4;
  int64_t divisor = 1;
  for (int i = decimals; i < 4; ++i) divisor *= 10;
  const bool negative = amount.units < 0;
  // Negated as unsigned, because the lowest int64 has no positive counterpart.
  uint64_t magnitude = negative ? -static_cast<uint64_t>(amount.units) : amount.units;
  // With two decimals the divisor is 100: 12350 units become (12350 + 50) / 100 = 124, written
  // "1.24".
  magnitude = (magnitude + static_cast<uint64_t>(divisor) / 2) / static_cast<uint64_t>(divisor);
  uint64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  // An amount that rounds to zero loses its minus: -40 units at two decimals give "0.00".
  std::string text = negative && magnitude != 0 ? "-" : "";
  text += std::to_string(magnitude / unit);
  if (decimals > 0) {
    std::string fraction = std::to_string(magnitude % unit);
    text += '.';
    // Restores the zeros to_string leaves out: 10500 units at two decimals leave a remainder of 5,
    // written "05".
    text += std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
  }
  return text;
}

}  // namespace telmo
