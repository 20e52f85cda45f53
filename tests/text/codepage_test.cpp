#include "text/codepage.h"

#include <gtest/gtest.h>

namespace telmo {
namespace {

TEST(CodepageTest, Utf8RoundTripsThrough1251) {
  const std::string text = "Добавлено 12 строк № Ёё «»";
  const std::string cp1251 = Cp1251(text);
  EXPECT_EQ(cp1251.size(), 26u);
  EXPECT_EQ(static_cast<unsigned char>(cp1251[0]), 0xC4);  // Д
  EXPECT_EQ(Utf8From1251(cp1251), text);
  EXPECT_EQ(Cp1251("1Еmail")[1], '\xC5');
}

TEST(CodepageTest, UnrepresentableAndBrokenUtf8BecomeQuestionMarks) {
  EXPECT_EQ(Cp1251("a\xE2\x82"), "a??");
  EXPECT_EQ(Cp1251("\xF0\x9F\x98\x80"), "?");  // an emoji
  EXPECT_EQ(Cp1251("\x80x"), "?x");
}

TEST(CodepageTest, OemTablesAreInverseOnEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(Win1251From866(Oem866From1251(c)), c) << b;
    EXPECT_EQ(Oem866From1251(Win1251From866(c)), c) << b;
  }
  EXPECT_EQ(Oem866From1251(Cp1251("АЯаяЁё№")), "\x80\x9F\xA0\xEF\xF0\xF1\xFC");
}

// The copying forms give what the byte-at-a-time ones give, for every byte value at every place
// of texts of every short length (ASCII runs of eight and more are copied as words).
TEST(CodepageTest, CopiesTranslateAndUpperCaseAsEachByteDoes) {
  std::string all(256, ' ');
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
  const std::string texts[] = {all, "abcdefgh" + all, std::string(24, 'a') + Cp1251("Ё"),
                               "0123456789abcdefghij", ""};
  for (const std::string& text : texts) {
    for (size_t size = 0; size <= text.size(); size += size < 40 ? 1 : 37) {
      const std::string part = text.substr(0, size);
      std::string out(size, '?');
      Oem866From1251Copy(part, out.data());
      EXPECT_EQ(out, Oem866From1251(part)) << size;
      for (const bool oem : {false, true}) {
        std::string expected = part;
        for (char& c : expected) c = oem ? Upper866(c) : Upper1251(c);
        CopyUpper(part.data(), size, out.data(), oem);
        EXPECT_EQ(out, expected) << size;
        // Onto itself, shifted towards its start, as index keys are folded.
        std::string shifted = "xy" + part;
        CopyUpper(shifted.data() + 2, size, shifted.data(), oem);
        EXPECT_EQ(shifted.substr(0, size), expected) << size;
      }
    }
  }
  EXPECT_EQ(Upper866(Oem866From1251(Cp1251("ё")[0])), Oem866From1251(Cp1251("Ё")[0]));
}

TEST(CodepageTest, CaseOfLatinAndCyrillic) {
  EXPECT_EQ(Upper1251(Cp1251("иванов ёж abc Z1")), Cp1251("ИВАНОВ ЁЖ ABC Z1"));
  EXPECT_EQ(Lower1251(Cp1251("ИВАНОВ ЁЖ ABC")), Cp1251("иванов ёж abc"));
}

}  // namespace
}  // namespace telmo
