#include "tables/dbf/field_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/error.h"
#include "text/codepage.h"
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

// Integers in numeric fields and amounts in character fields, at the edges of the field's width:
// what fits is stored right-aligned (numbers) or left-aligned without trailing zeros (amounts in
// text); what does not is an error naming the value, and the field keeps its bytes.
TEST(EncodeNumberTest, FillsTheWidthOrRefusesWhatDoesNotFit) {
  struct Case {
    FieldType type;
    int length;
    int decimals;
    int64_t value;  // an integer, or the units of an amount
    bool amount;
    const char* stored;  // nullptr: does not fit
  };
  const Case cases[] = {
      {FieldType::kNumeric, 4, 0, 9999, false, "9999"},
      {FieldType::kNumeric, 4, 0, -999, false, "-999"},
      {FieldType::kNumeric, 4, 0, 10000, false, nullptr},
      {FieldType::kNumeric, 4, 0, -1000, false, nullptr},
      {FieldType::kNumeric, 1, 0, 0, false, "0"},
      {FieldType::kNumeric, 7, 2, -12, false, " -12.00"},
      {FieldType::kNumeric, 20, 0, INT64_MIN, false, "-9223372036854775808"},
      {FieldType::kNumeric, 19, 0, INT64_MIN, false, nullptr},
      {FieldType::kNumeric, 20, 0, INT64_MAX, false, " 9223372036854775807"},
      {FieldType::kCharacter, 3, 0, -12, false, "-12"},
      {FieldType::kCharacter, 2, 0, -12, false, "-1"},
      {FieldType::kCharacter, 10, 0, 12345000, true, "1234.5    "},
      {FieldType::kCharacter, 10, 0, -5, true, "-0.0005   "},
      {FieldType::kCharacter, 10, 0, -10000, true, "-1        "},
      {FieldType::kCharacter, 3, 0, 0, true, "0  "},
      {FieldType::kCharacter, 4, 0, 1230500, true, "123."},
      {FieldType::kCharacter, 24, 0, INT64_MIN, true, "-922337203685477.5808   "},
      {FieldType::kNumeric, 5, 2, -49, true, " 0.00"},
      {FieldType::kNumeric, 5, 2, -50, true, "-0.01"},
      {FieldType::kNumeric, 4, 2, -50, true, nullptr},
      {FieldType::kNumeric, 7, 0, 99994999, true, "   9999"},
      {FieldType::kNumeric, 4, 0, 99995000, true, nullptr},
  };
  for (const Case& c : cases) {
    const FieldDef field{"F", c.type, c.length, c.decimals};
    SCOPED_TRACE(std::to_string(c.value) + (c.amount ? " units in " : " in ") +
                 static_cast<char>(c.type) + std::to_string(c.length));
    std::string stored(static_cast<size_t>(c.length), '?');
    std::string message;
    try {
      if (c.amount) {
        EncodeAmount(field, "T.DBF", Amount{c.value}, stored.data());
      } else {
        EncodeInteger(field, "T.DBF", c.value, stored.data());
      }
    } catch (const Error& error) {
      message = error.what();
    }
    if (c.stored == nullptr) {
      EXPECT_NE(message.find("не помещается в N"), std::string::npos) << message;
      EXPECT_EQ(stored, std::string(static_cast<size_t>(c.length), '?'));
    } else {
      EXPECT_EQ(message, "");
      EXPECT_EQ(stored, c.stored);
    }
  }
}

// A stored text ends at its last byte that is not a blank, wherever it lies among the eight-byte
// words of the field, blanks within the text kept.
TEST(LengthWithoutTrailingBlanksTest, EndsAtTheLastByteThatIsNoBlank) {
  for (size_t width = 0; width <= 20; ++width) {
    for (size_t length = 0; length <= width; ++length) {
      std::string stored(width, ' ');
      if (length > 0) {
        stored[0] = 'x';
        stored[length - 1] = '\xC0';
      }
      EXPECT_EQ(LengthWithoutTrailingBlanks(stored), length) << width << " " << length;
    }
  }
}

// Text in a character field: cut to the width, padded with blanks, and with translation each
// byte as Oem866From1251 gives it, however ASCII and Cyrillic bytes lie in the text.
TEST(EncodeCharacterTest, CutsPadsAndTranslatesEveryByte) {
  const std::string cyrillic = Cp1251("Ёжиков №5 ");
  const std::string texts[] = {
      "",
      "a",
      "12345678",
      "1234567890123456",
      "abcdefgh" + cyrillic,
      cyrillic,
      "x" + cyrillic + "0123456789abcdef",
      std::string("\x7f\x80\xff", 3),
  };
  for (const int width : {1, 7, 8, 9, 16, 40}) {
    const FieldDef field{"F", FieldType::kCharacter, width, 0};
    for (const std::string& text : texts) {
      for (const bool oem : {false, true}) {
        std::string stored(static_cast<size_t>(width) + 2, '?');
        EncodeCharacter(field, text, oem, stored.data() + 1);
        std::string expected = text.substr(0, static_cast<size_t>(width));
        if (oem) expected = Oem866From1251(expected);
        expected.resize(static_cast<size_t>(width), ' ');
        EXPECT_EQ(stored, "?" + expected + "?") << width << " " << oem << " " << text;
      }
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
      {"620014", 0, "620014"},
      {" 000 ", 0, "0"},
      {nul + "0070" + nul, 0, "70"},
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
