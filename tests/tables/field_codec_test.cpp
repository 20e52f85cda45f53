#include "tables/dbf/field_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/error.h"
#include "text/values.h"

namespace telmo::dbf {
namespace {

// An amount in a numeric field is its four-place decimal text normalised to the field's decimals:
// rounded half away from zero, no sign on a zero, right-aligned.
TEST(EncodeAmountTest, StoresTheNormalisedDecimalText) {
  const int64_t units[] = {0,      1,    4,     5,     49,        50,           -50,
                           -49,    9999, -9999, 12345, -12345678, 99995000,     10000,
                           -10000, 4999, -5000, 5000,  INT64_MAX, INT64_MIN + 1};
  for (int decimals = 0; decimals <= 6; ++decimals) {
    const FieldDef field{"SUMMA", FieldType::kNumeric, 20, decimals};
    for (const int64_t u : units) {
      std::string expected;
      ASSERT_TRUE(NormalizeDecimal(FormatAmount(Amount{u}, 4), decimals, expected));
      std::string stored(20, '?');
      try {
        EncodeAmount(field, "T.DBF", Amount{u}, stored.data());
      } catch (const Error&) {
        EXPECT_GT(expected.size(), 20u) << u << " " << decimals;  // only what does not fit
        continue;
      }
      EXPECT_EQ(stored, std::string(20 - expected.size(), ' ') + expected) << u << " " << decimals;
    }
  }
}

// A numeric field takes the decimal text that amounts are read in, with blanks or NULs around it,
// exact however long it is.
TEST(NormalizeDecimalTest, ReadsTheOneDecimalFormExactly) {
  struct Case {
    std::string text;
    int decimals;
    const char* normalised;  // nullptr: not a number
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"12", 2, "12.00"},
      {" -0.005 ", 2, "-0.01"},
      {"-0.004", 2, "0.00"},
      {"+.5", 0, "1"},
      {"7.", 1, "7.0"},
      {"0009.999", 2, "10.00"},
      {nul + "3.14159" + nul, 3, "3.142"},
      {"123456789012345678901234567890.5", 0, "123456789012345678901234567891"},
      {"", 2, nullptr},
      {".", 2, nullptr},
      {"1,5", 2, nullptr},
      {"1 5", 2, nullptr},
      {"1.2.3", 2, nullptr},
      {"\t1", 2, nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const bool read = NormalizeDecimal(c.text, c.decimals, out);
    EXPECT_EQ(read, c.normalised != nullptr) << c.text;
    if (read && c.normalised != nullptr) {
      EXPECT_EQ(out, c.normalised) << c.text;
    }
    // Within the range of an amount, the amount reader takes the same texts.
    if (c.text.find('\0') == std::string::npos && c.text.size() < 15) {
      EXPECT_EQ(ParseAmount(c.text).has_value(), read) << c.text;
    }
  }
}

}  // namespace
}  // namespace telmo::dbf
