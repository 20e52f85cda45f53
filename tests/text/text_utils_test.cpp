/*
 * Runs the string helpers over tables of input and expected output: padding, trimming, line ends,
 * digits, DOS to Windows-1251 conversion and comma splitting. The conversion tests take their
 * expected bytes from Win1251From866 or from literals. The splitting tests encode their lines with
 * Oem866From1251 first, because SplitCommaLine converts while it splits. It also appends to the
 * items it is given, so each test starts from a fresh LineItems.
 */
#include "text/text_utils.h"

#include <gtest/gtest.h>

#include "text/codepage.h"

namespace telmo {
namespace {

// The width is an exact length, not a minimum. Text that is too long loses its end in both
// functions, so PadLeft("123", 2, '0') is "12" and not "23". A zero or negative width gives an
// empty string.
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

TEST(TrimTest, DropsTheGivenCharactersAtEitherEnd) {
  struct Case {
    std::string text;
    // A set of characters, not a sequence: " \t" strips blanks and tabs in whatever order they
    // stand. An empty set strips nothing.
    std::string blanks;
    std::string trimmed;
  };
  // Built by count, since a "\0" literal would be read as an empty C string.
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"  7.25 ", " ", "7.25"},
      {"a b", " ", "a b"},
      {"   ", " ", ""},
      {"", " ", ""},
      {"\t x\t", " ", "\t x\t"},
      {"\t x \t", " \t", "x"},
      {nul + " 12" + nul + nul, " " + nul, "12"},
      {nul + "1" + nul + "2 ", " " + nul, "1" + nul + "2"},
      {" \r\n\v\fNAME\t", " \t\n\v\f\r", "NAME"},
      {"xxabcxx", "x", "abc"},
      {"abc", "", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << c.text;
  }
  EXPECT_EQ(Trim(" a "), "a");  // blanks alone by default
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
}

// Each line end byte is replaced on its own, so the length stays the same and "\r\n" leaves two
// blanks.
TEST(OneLineTest, LineEndsBecomeBlanks) {
  EXPECT_EQ(OneLine("a\r\nb\rc\nd"), "a  b c d");
  EXPECT_EQ(OneLine("\n"), " ");
  EXPECT_EQ(OneLine("a\tb\x1a"), "a\tb\x1a");
  EXPECT_EQ(OneLine(""), "");
}

TEST(IsDigitTest, OnlyTheTenDigits) {
  // An int counter, because an eight-bit one could not reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(IsDigit(static_cast<char>(b)), b >= '0' && b <= '9') << b;
  }
}

TEST(DosToWinTest, LettersAsTheTableTranslatesThem) {
  for (int b = 0x80; b <= 0xF1; ++b) {
    if (b > 0xAF && b < 0xE0) continue;
    const char c = static_cast<char>(b);
    EXPECT_EQ(DosToWin(std::string(1, c)), std::string(1, Win1251From866(c))) << b;
  }
}

TEST(DosToWinTest, EveryByteAmongRunsOfPlainBytes) {
  // Each byte after and before eight plain ones, so that it lies in every place of a word of
  // eight, among words that are copied whole.
  std::string line;
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool letter = (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1);
    const char translated = b == 0 ? ' ' : b == 0xFF ? '\xA9' : letter ? Win1251From866(c) : c;
    // Sixteen bytes per value, with the tested byte at offset 7. Dropping 0 to 8 leading bytes
    // below moves it through each offset of a word, and also changes how many bytes remain after
    // the last whole word.
    line += std::string("1234567") + c + "abcdefgh";
    expected += std::string("1234567") + translated + "abcdefgh";
  }
  for (size_t from = 0; from < 9; ++from) {
    EXPECT_EQ(DosToWin(line.substr(from)), expected.substr(from)) << from;
    std::string in_place = line.substr(from);
    DosToWinInPlace(in_place);
    EXPECT_EQ(in_place, expected.substr(from)) << from;
  }
}

TEST(DosToWinTest, LettersAndSpecialBytes) {
  EXPECT_EQ(DosToWin("\x8F\xE0\xA8"), "\xCF\xF0\xE8");
  // The length is given because the literal alone would end at the NUL.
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
  // An empty path stays empty, since a lone backslash would name the root directory.
  EXPECT_EQ(WithTrailingBackslash(""), "");
}

// Quotes are dropped and commas inside them still split, so "b,c" in quotes fills two items. Two
// commas in a row leave an empty item.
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

TEST(SplitCommaLineTest, LongLinesSplitAsShortOnes) {
  // Items of every length up to 60, with letters, quotes and NUL, over lines longer than the
  // pieces the line is converted in: each is split as its items one at a time would be.
  for (int shift = 0; shift < 3; ++shift) {
    LineItems expected;
    std::string line;
    for (size_t i = 0; i < 49; ++i) {
      std::string item;
      // Lengths run from 0 to 60. As 7 and 61 share no factor, the 49 items of one pass all differ
      // in length: item 9 with shift 0 has 63 % 61 = 2 characters.
      for (size_t k = 0; k < (i * 7 + static_cast<size_t>(shift)) % 61; ++k)
        item += k % 5 == 0 ? std::string(1, '\0') : Cp1251(k % 2 ? "Ж" : "q");
      const std::string quoted = i % 4 == 0 ? "\"" + item + "\"" : item;
      line += Oem866From1251(quoted) + ",";
      for (const char c : item) expected[i] += c == '\0' ? ' ' : c;
    }
    // The 49 items before it each end in a comma, so this text starts at item 49, which takes all
    // three words with their commas dropped.
    line += Oem866From1251(Cp1251("конец,за,краем"));
    expected[49] = Cp1251("конецзакраем");
    LineItems items;
    SplitCommaLine(line, items);
    ASSERT_GT(line.size(), 1200u);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], expected[i]) << shift << " " << i;
  }
}

TEST(SplitCommaLineTest, SurplusStaysInsideTheArray) {
  LineItems items;
  std::string line;
  for (int i = 0; i < 60; ++i) line += std::to_string(i) + ",";
  SplitCommaLine(line, items);
  EXPECT_EQ(items[48], "48");
  EXPECT_EQ(items[49], "4950515253545556575859");
}

// Items from 40 on keep their text, and since splitting appends, a later line that reaches them
// adds to what is there.
TEST(ClearLineItemsTest, EmptiesTheFirstForty) {
  LineItems items;
  for (size_t i = 0; i < items.size(); ++i) items[i] = std::to_string(i);
  ClearLineItemsInPlace(items);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(items[i], "") << i;
  for (size_t i = 40; i < items.size(); ++i) EXPECT_EQ(items[i], std::to_string(i)) << i;
}

}  // namespace
}  // namespace telmo
