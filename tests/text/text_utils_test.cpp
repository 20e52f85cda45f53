#include "text/text_utils.h"

#include <gtest/gtest.h>

#include "text/codepage.h"

namespace telmo {
namespace {

TEST(PadTest, CutsAndFills) {
  struct Case {
    std::string text;
    int width;
    char fill;
    std::string right;
    std::string left;
  };
  const Case cases[] = {
      {"Ivanov", 25, ' ', "Ivanov" + std::string(19, ' '), std::string(19, ' ') + "Ivanov"},
      {"Ivanov", 3, ' ', "Iva", "Iva"},
      {"Ivanov", 6, ' ', "Ivanov", "Ivanov"},
      {"7", 2, '0', "70", "07"},
      {"123", 2, '0', "12", "12"},
      {"abc", 0, ' ', "", ""},
      {"abc", -4, ' ', "", ""},
      {"", 2, '*', "**", "**"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadRight(c.text, c.width, c.fill), c.right) << c.text << " " << c.width;
    EXPECT_EQ(PadLeft(c.text, c.width, c.fill), c.left) << c.text << " " << c.width;
  }
  EXPECT_EQ(RepeatChar('x', 3), "xxx");
  EXPECT_EQ(RepeatChar('x', 0), "");
  EXPECT_EQ(RepeatChar('x', -1), "");
}

TEST(DosToWinTest, LettersAndSpecialBytes) {
  EXPECT_EQ(DosToWin("\x8F\xE0\xA8"), "\xCF\xF0\xE8");
  EXPECT_EQ(DosToWin(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(DosToWin("\x80\x9F\xA0\xAF\xE0\xEF\xF0\xF1\xFF"),
            "\xC0\xDF\xE0\xEF\xF0\xFF\xA8\xB8\xA9");
  // Box drawing and F2..FE pass unchanged.
  EXPECT_EQ(DosToWin("\xB0\xC5\xDF\xF2\xFE"), "\xB0\xC5\xDF\xF2\xFE");
  EXPECT_EQ(DosToWin(Oem866From1251(Cp1251("Съешь ещё этих булок, Ёж"))),
            Cp1251("Съешь ещё этих булок, Ёж"));
}

TEST(WithTrailingBackslashTest, AddsOnlyWhenMissing) {
  EXPECT_EQ(WithTrailingBackslash("C:\\arch"), "C:\\arch\\");
  EXPECT_EQ(WithTrailingBackslash("C:\\arch\\"), "C:\\arch\\");
  EXPECT_EQ(WithTrailingBackslash(""), "");
}

TEST(SplitCommaLineTest, QuotesDoNotProtectCommas) {
  LineItems items;
  SplitCommaLine(Oem866From1251(Cp1251("a,\"b,c\",,d")), items);
  EXPECT_EQ(items[0], "a");
  EXPECT_EQ(items[1], "b");
  EXPECT_EQ(items[2], "c");
  EXPECT_EQ(items[3], "");
  EXPECT_EQ(items[4], "d");
  EXPECT_EQ(items[5], "");
}

TEST(SplitCommaLineTest, ConvertsAndAppendsWithoutClearing) {
  LineItems items;
  items[0] = "x";
  SplitCommaLine(Oem866From1251(Cp1251("Иванов")), items);
  EXPECT_EQ(items[0], "x" + Cp1251("Иванов"));
}

TEST(SplitCommaLineTest, SurplusStaysInsideTheArray) {
  LineItems items;
  std::string line;
  for (int i = 0; i < 60; ++i) line += std::to_string(i) + ",";
  SplitCommaLine(line, items);
  EXPECT_EQ(items[48], "48");
  EXPECT_EQ(items[49], "4950515253545556575859");
}

TEST(ClearLineItemsTest, EmptiesTheFirstForty) {
  LineItems items;
  for (size_t i = 0; i < items.size(); ++i) items[i] = std::to_string(i);
  const LineItems cleared = ClearLineItems(items);
  EXPECT_EQ(cleared[0], "");
  EXPECT_EQ(cleared[39], "");
  EXPECT_EQ(cleared[40], "40");
  EXPECT_EQ(cleared[49], "49");
  EXPECT_EQ(items[0], "0");
  ClearLineItemsInPlace(items);
  EXPECT_EQ(items, cleared);
}

TEST(ChooseValueTest, PicksByCondition) {
  EXPECT_EQ(ChooseValue(true, 1, 2), 1);
  EXPECT_EQ(ChooseValue<std::string>(false, "a", "b"), "b");
}

}  // namespace
}  // namespace telmo
