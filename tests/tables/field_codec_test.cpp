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
  const int64_t units[] = {0,      1,     4,      5,      49,        50,       -50,
                           -49,    9999,  -9999,  12345,  -12345678, 99995000, 10000,
                           -10000, 4999,  -5000,  5000,   INT64_MAX, INT64_MIN + 1};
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
      EXPECT_EQ(stored, std::string(20 - expected.size(), ' ') + expected)
          << u << " " << decimals;
    }
  }
}

}  // namespace
}  // namespace telmo::dbf
