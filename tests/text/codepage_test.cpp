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

// Every character of 1251 comes back from its UTF-8 form, in place too, and those 1251 lacks
// become '?' one each, whatever the length of their sequence.
TEST(CodepageTest, EveryCharacterOf1251ComesBackFromUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Utf8From1251(all);
  EXPECT_EQ(Cp1251FromUtf8(utf8), all);
  std::string in_place = "abcdefghij" + utf8;
  in_place.resize(Cp1251FromUtf8InPlace(in_place));
  EXPECT_EQ(in_place, "abcdefghij" + all);
  EXPECT_EQ(Cp1251FromUtf8("Ω·中·😀·ѣ"),
            "?" + Cp1251("·") + "?" + Cp1251("·") + "?" + Cp1251("·") + "?");
}

// The table of byte runs and what Utf8Check says of them, as the whole text and as its first
// bytes (cut off): a sequence incomplete at the end counts only in the latter.
TEST(CodepageTest, Utf8CheckTellsUtf8WithCyrillicLetters) {
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
    bool cut_off;
  };
  const std::string ivan = "Иван";  // UTF-8 source text
  const Case cases[] = {
      {"UTF-8 with Russian letters", "<a>" + ivan + "</a>", true, true},
      {"ё and Ё", "\xD1\x91\xD0\x81", true, true},
      {"ASCII only", "<a>Ivan</a>", false, false},
      {"UTF-8 without Cyrillic", "caf\xC3\xA9 \xE2\x84\x96", false, false},
      {"1251 Russian", Cp1251(ivan), false, false},
      {"1251 with Ё and №", Cp1251("Ё№"), false, false},
      {"UTF-8 then 1251 letters", ivan + Cp1251("жи"), false, false},
      {"overlong form", ivan + "\xC0\xAF", false, false},
      {"overlong three bytes", ivan + "\xE0\x80\xAF", false, false},
      {"surrogate", ivan + "\xED\xA0\x80", false, false},
      {"past U+10FFFF", ivan + "\xF4\x90\x80\x80", false, false},
      {"lone continuation byte", ivan + "\x80", false, false},
      {"a four-byte character", ivan + "\xF0\x9F\x98\x80", true, true},
      {"cut inside the last letter", ivan + "\xD0", false, true},
      {"cut inside a three-byte character", ivan + "\xE2\x84", false, true},
      {"empty", "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUtf8WithCyrillic(c.bytes, false), c.whole) << c.what;
    EXPECT_EQ(IsUtf8WithCyrillic(c.bytes, true), c.cut_off) << c.what;
    // The same bytes added in pieces of every size give the same answer.
    for (size_t piece = 1; piece <= 9; ++piece) {
      Utf8Check check;
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        check.Add(std::string_view(c.bytes).substr(at, piece));
      }
      EXPECT_EQ(check.Utf8WithCyrillic(false), c.whole) << c.what << " in pieces of " << piece;
    }
  }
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
