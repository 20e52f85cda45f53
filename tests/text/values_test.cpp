/*
 * Checks how dates, amounts, decimal texts and integers are read from text, and how dates and
 * amounts are written back. A date is a count of days and an amount a count of ten-thousandths, so
 * the expected values are plain integers. The parsers report refused input as an empty optional,
 * and the tables hold both accepted and refused spellings. Dates are also converted in both
 * directions and counted through the whole calendar.
 */
#include "text/values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace telmo {
namespace {

// 1 January 1900 is day 2, and the 365 days of that common year bring 1 January 1901 to day 367.
TEST(DateTest, DayScaleStartsAt30December1899) {
  EXPECT_EQ(DateFromYmd(1899, 12, 30)->day, 0);
  EXPECT_EQ(DateFromYmd(1901, 1, 1)->day, 367);
  EXPECT_EQ(FormatDate(Date{0}), "30.12.1899");
  EXPECT_EQ(FormatDate(*DateFromYmd(2005, 12, 31)), "31.12.2005");
  // Days 60 and 61 are 28 February and 1 March 1900, neighbours because 1900 is not a leap year.
  // Negative days lie before the start of the scale and must convert back as well.
  for (int day : {-600000, -1, 0, 59, 60, 61, 36526, 2958465}) {
    int y = 0, m = 0, d = 0;
    YmdFromDate(Date{day}, y, m, d);
    EXPECT_EQ(DateFromYmd(y, m, d)->day, day);
  }
  // Days beyond the years 1..9999 say on which side they lie.
  for (const auto& [day, year] :
       {std::pair{-693593, 1}, std::pair{-693594, 0}, std::pair{2958465, 9999},
        std::pair{2958466, 10000}, std::pair{INT32_MIN, 0}, std::pair{INT32_MAX, 10000}}) {
    int y = -1, m = 0, d = 0;
    YmdFromDate(Date{day}, y, m, d);
    EXPECT_EQ(y, year) << day;
  }
}

TEST(DateTest, CountsEveryDayOfTheCalendar) {
  // Day by day from 1 January of year 1 to 31 December 9999: each valid date is the day after the
  // one before, and the days a month lacks (29 February of a common year among them) are none.
  int expected = -693593;  // 1 January of year 1
  for (int year = 1; year <= 9999; ++year) {
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    for (int month = 1; month <= 12; ++month) {
      const bool short_month = month == 4 || month == 6 || month == 9 || month == 11;
      const int days = month == 2 ? (leap ? 29 : 28) : short_month ? 30 : 31;
      for (int day = 1; day <= 31; ++day) {
        const std::optional<Date> date = DateFromYmd(year, month, day);
        // A missing day must not advance the count, or each later date would be off by one.
        if (day > days) {
          ASSERT_FALSE(date) << year << "-" << month << "-" << day;
          continue;
        }
        // ASSERT ends the test at the first wrong day; the loop visits over 3.6 million of them,
        // and one slip would repeat in all that follow.
        ASSERT_TRUE(date) << year << "-" << month << "-" << day;
        ASSERT_EQ(date->day, expected) << year << "-" << month << "-" << day;
        ++expected;
      }
    }
  }
  EXPECT_EQ(expected - 1, 2958465);  // 31 December 9999
}

// The order is day, month, year, with one or two digits for the first two and blanks allowed
// around the whole. A two-digit year 05 is read as 2005, while a three-digit year is refused.
TEST(DateTest, ParsesDayMonthYear) {
  struct Case {
    const char* text;
    char separator;
    const char* expected;  // nullptr: not a date
  };
  const Case cases[] = {
      {"31.12.2005", '.', "31.12.2005"},
      {"1.2.1960", '.', "01.02.1960"},
      {" 15.03.1960 ", '.', "15.03.1960"},
      {"15/03/1960", '/', "15.03.1960"},
      {"15.03.1960", '/', nullptr},
      {"2005.12.31", '.', nullptr},
      {"31.13.2005", '.', nullptr},
      {"29.02.2005", '.', nullptr},
      {"29.02.2004", '.', "29.02.2004"},
      {"", '.', nullptr},
      {"1.1.05", '.', "01.01.2005"},
      {"1.1.199", '.', nullptr},
      {"a.b.c", '.', nullptr},
      {"1.1.2005.1", '.', nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<Date> date = ParseDate(c.text, c.separator);
    if (c.expected == nullptr) {
      EXPECT_FALSE(date) << c.text;
    } else {
      // Must stop here on failure, as the next line dereferences the optional.
      ASSERT_TRUE(date) << c.text;
      EXPECT_EQ(FormatDate(*date), c.expected);
    }
  }
}

// One unit is 0.0001, so 1234.5 is 12345000 units. A half in the fifth decimal goes away from
// zero: 0.12345 gives 1235 and -0.12345 gives -1235.
TEST(AmountTest, ParsesWithPointAndRoundsToFourDecimals) {
  struct Case {
    const char* text;
    std::optional<int64_t> units;
  };
  // The bound is on the whole part, 900000000000000, whatever fraction follows; the largest
  // result, 9000000000000009999, still fits int64_t. Leading zeros do not count towards it.
  const Case cases[] = {
      {"1234.5", 12345000},
      {"0.12345", 1235},
      {"-0.12345", -1235},
      {"0.12344", 1234},
      {"12", 120000},
      {" 7.25 ", 72500},
      {".5", 5000},
      {"1.", 10000},
      {"1,5", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1 000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"900000000000000.9999", 9000000000000009999},
      {"-900000000000000", -9000000000000000000},
      {"900000000000001", std::nullopt},
      {"0000000000000000000012.5", 125000},
      {"+0.00005", 1},
      {"-0.00004999", 0},
      {"1.23456789", 12346},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"-.", std::nullopt},
      {"   ", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2a", std::nullopt},
      {"- 1", std::nullopt},
      {"\t1", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Amount> amount = ParseAmount(c.text);
    EXPECT_EQ(amount.has_value(), c.units.has_value()) << c.text;
    if (amount && c.units) {
      EXPECT_EQ(amount->units, *c.units) << c.text;
    }
  }
  EXPECT_EQ(FormatAmount(Amount{12345000}, 2), "1234.50");
  EXPECT_EQ(FormatAmount(Amount{1235}, 2), "0.12");
  // -1.2355 at three decimals rounds its half away from zero.
  EXPECT_EQ(FormatAmount(Amount{-12355}, 3), "-1.236");
  // A negative amount that rounds to zero is written without its minus.
  EXPECT_EQ(FormatAmount(Amount{-1}, 2), "0.00");
  EXPECT_EQ(FormatAmount(Amount{50000}, 0), "5");
}

// The digits stay text, so "12.50" keeps its last zero and "-0" its sign. One side of the point
// may be empty but not both, and blanks are refused here, unlike in ParseAmount.
TEST(DecimalTextTest, SplitsSignWholeAndFraction) {
  struct Case {
    const char* text;
    bool valid;
    // The defaults let a refused row give just its text and false.
    bool negative = false;
    const char* whole = "";
    const char* fraction = "";
    bool has_point = false;
  };
  const Case cases[] = {
      {"12", true, false, "12", "", false},
      {"-12.50", true, true, "12", "50", true},
      {"+.5", true, false, "", "5", true},
      {"7.", true, false, "7", "", true},
      {"-0", true, true, "0", "", false},
      {".", false},
      {"-", false},
      {"", false},
      {" 1", false},
      {"1 ", false},
      {"1,5", false},
      {"1.2.3", false},
      {"--1", false},
      {"1-", false},
      {"1e5", false},
  };
  for (const Case& c : cases) {
    const std::optional<DecimalText> parts = SplitDecimal(c.text);
    ASSERT_EQ(parts.has_value(), c.valid) << c.text;
    if (!parts) continue;
    EXPECT_EQ(parts->negative, c.negative) << c.text;
    EXPECT_EQ(parts->whole, c.whole) << c.text;
    EXPECT_EQ(parts->fraction, c.fraction) << c.text;
    EXPECT_EQ(parts->has_point, c.has_point) << c.text;
  }
}

// Blanks around the number are accepted, blanks within it or after the sign are not. The limit is
// 18 digits, which fit int64_t whatever their values.
TEST(IntegerTest, ParsesSignedDecimals) {
  EXPECT_EQ(ParseInteger("620000"), 620000);
  EXPECT_EQ(ParseInteger("-12"), -12);
  EXPECT_FALSE(ParseInteger("620 000"));
  EXPECT_FALSE(ParseInteger("62a"));
  EXPECT_FALSE(ParseInteger(""));
  EXPECT_FALSE(ParseInteger("1234567890123456789012"));
  EXPECT_EQ(ParseInteger(" +123456789012345678 "), 123456789012345678);
  EXPECT_FALSE(ParseInteger("1234567890123456789"));
  EXPECT_FALSE(ParseInteger("12."));
  EXPECT_FALSE(ParseInteger("-"));
  // Leading zeros count towards the 18 digits, unlike in ParseAmount, so the same 7 is refused
  // with one zero more.
  EXPECT_EQ(ParseInteger("-000000000000000007"), -7);  // 18 digits
  EXPECT_FALSE(ParseInteger("0000000000000000007"));   // 19
  EXPECT_EQ(ParseInteger("-999999999999999999"), -999999999999999999);
  EXPECT_FALSE(ParseInteger("+"));
  EXPECT_FALSE(ParseInteger(".5"));
  EXPECT_FALSE(ParseInteger("- 5"));
  EXPECT_FALSE(ParseInteger("5 5"));
  EXPECT_EQ(ParseInteger("  -0  "), 0);
}

}  // namespace
}  // namespace telmo
