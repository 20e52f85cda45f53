#include "text/xml_element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/codepage.h"

namespace telmo {
namespace {

std::optional<std::string> Find(std::string_view text, std::string_view tag) {
  const std::string text_1251 = Cp1251(text);
  const auto value = FindElement(text_1251, Cp1251(tag));
  if (!value) return std::nullopt;
  return Utf8From1251(*value);
}

TEST(FindElementTest, FirstOpeningToFirstClosingTag) {
  struct Case {
    const char* text;
    const char* tag;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"<КПП>1234</КПП>", "КПП", "1234"},  {"<КПП>1234</КПП>", "КП", std::nullopt},
      {"<КПП>1234", "КПП", std::nullopt},  {"1234</КПП>", "КПП", std::nullopt},
      {"nothing", "КПП", std::nullopt},    {"<КПП></КПП>", "КПП", ""},
      {"</КПП>x<КПП>", "КПП", ""},         {"<A>1</A><A>2</A>", "A", "1"},
      {"<A>x<A>y</A>z</A>", "A", "x<A>y"}, {"<A attr=\"1\">v</A>", "A", std::nullopt},
      {"<A/>", "A", std::nullopt},         {"<A>a&amp;b</A>", "A", "a&amp;b"},
      {"<a>v</a>", "A", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.text, c.tag), c.value) << c.text << " / " << c.tag;
  }
}

// One map of a text answers every tag as FindElement does, whatever the order of the questions:
// a tag asked again, one never met, and more names than the map has room for at first.
TEST(ElementMapTest, AnswersAsFindElementDoes) {
  std::vector<std::string> texts = {
      "<КПП>1234</КПП><ИНН>77</ИНН>",
      "</B><A>1</A><B>2</B><A>3</A>",
      "<A>x<A>y</A>z</A>",
      "<<A>>v</A>",
      "<A>v</A",
      "<A>v<",
      "<>e</>",
      "<A attr>1</A><A>2</A>",
      "no tags at all",
      "",
      "<A></A><B>b</B></A><C>",
  };
  std::string many;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    many += "<T" + n + ">" + n + "</T" + n + ">";
  }
  texts.push_back(many + "<A>a</A>");
  const char* tags[] = {"A", "B", "КПП", "ИНН", "C", "", "КП", "A", "Z", "T150"};
  for (const std::string& text_utf8 : texts) {
    const std::string text = Cp1251(text_utf8);
    const ElementMap map(text);
    for (size_t i = 0; i < std::size(tags); ++i) {
      const std::string tag = Cp1251(tags[i]);
      const std::string back_tag = Cp1251(tags[std::size(tags) - 1 - i]);
      EXPECT_EQ(TextPart(map).Find(tag), FindElement(text, tag)) << text_utf8 << " / " << tags[i];
      EXPECT_EQ(TextPart(map).Find(back_tag), FindElement(text, back_tag)) << text_utf8;
    }
  }
}

// A map of a text answers for every part of it as FindElement and HasElement answer for that part
// as a text of its own: tags cut by the part's ends do not count.
TEST(ElementMapTest, PartsAnswerAsTextsOfTheirOwn) {
  const char* const texts[] = {
      "<КПП>1234</КПП><ИНН>77</ИНН>",
      "</B><A>1</A><B>2</B><A>3</A>",
      "<A>x<A>y</A>z</A>",
      "<<A>>v</A><A<B>b</B>",
      "<A>v</A",
      "<>e</><A></A><A>",
      "<A attr>1</A><A>2</A>",
      "no tags at all",
      "",
  };
  const char* const tags[] = {"A", "B", "КПП", "ИНН", "", "КП", "Z"};
  for (const char* text_utf8 : texts) {
    const std::string text = Cp1251(text_utf8);
    const ElementMap map(text);
    for (size_t begin = 0; begin <= text.size(); ++begin) {
      for (size_t end = begin; end <= text.size(); ++end) {
        const TextPart part(map, begin, end);
        const std::string_view alone = std::string_view(text).substr(begin, end - begin);
        ASSERT_EQ(part.text(), alone);
        for (const char* tag_utf8 : tags) {
          const std::string tag = Cp1251(tag_utf8);
          EXPECT_EQ(part.Find(tag), FindElement(alone, tag))
              << text_utf8 << " [" << begin << ", " << end << ") " << tag_utf8;
          EXPECT_EQ(part.Has(tag), HasElement(alone, tag)) << text_utf8 << " " << tag_utf8;
        }
      }
    }
  }
}

// A text of many tags and one map reused for a second, shorter text.
TEST(ElementMapTest, ManyNamesAndAReusedMap) {
  std::string many;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    many += "<T" + n + ">" + n + "</T" + n + ">";
  }
  ElementMap map(many);
  EXPECT_EQ(TextPart(map).Find("T250"), "250");
  EXPECT_EQ(TextPart(map).Find("T300"), std::nullopt);
  const std::string other = "<T7>seven</T7>";
  map.Reset(other);
  EXPECT_EQ(TextPart(map).Find("T7"), "seven");
  EXPECT_EQ(TextPart(map).Find("T250"), std::nullopt);
}

// The part a found value spans is searched as a text of its own: tags outside it do not count.
TEST(ElementMapTest, PartOfAValue) {
  const std::string text = "<A><B>1</B></A><B>2</B><C></C><B>3</B>";
  const ElementMap map(text);
  const TextPart whole(map);
  const std::optional<std::string_view> a = whole.Find("A");
  ASSERT_TRUE(a);
  const TextPart inside = whole.Part(*a);
  EXPECT_EQ(inside.text(), "<B>1</B>");
  EXPECT_EQ(inside.Find("B"), "1");
  EXPECT_FALSE(inside.Has("A"));
  const TextPart empty = whole.Part(*whole.Find("C"));
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.Find("B"), std::nullopt);
}

// The value of a built element is what FindElement reads back from the built text.
TEST(BuiltElementValueTest, AsFindElementReadsTheBuiltText) {
  const char* const values[] = {"",  "plain",        "a</A>b", "a</A", "a</",
                                "<", "</A><A>x</A>", "x<A>y",  "</B>", "ab</A></A>"};
  const ElementTags tags = TagsOf("A");
  for (const char* value : values) {
    EXPECT_EQ(BuiltElementValue(value, tags.close),
              FindElement(tags.open + value + tags.close, "A"))
        << value;
  }
}

TEST(FindElementTest, HasElementNeedsBothTags) {
  EXPECT_TRUE(HasElement(Cp1251("<ДолгНА></ДолгНА>"), Cp1251("ДолгНА")));
  EXPECT_TRUE(HasElement("</X><X>", "X"));
  EXPECT_FALSE(HasElement("<X>", "X"));
}

}  // namespace
}  // namespace telmo
