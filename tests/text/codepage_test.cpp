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

TEST(CodepageTest, CaseOfLatinAndCyrillic) {
  EXPECT_EQ(Upper1251(Cp1251("иванов ёж abc Z1")), Cp1251("ИВАНОВ ЁЖ ABC Z1"));
  EXPECT_EQ(Lower1251(Cp1251("ИВАНОВ ЁЖ ABC")), Cp1251("иванов ёж abc"));
}

}  // namespace
}  // namespace telmo
