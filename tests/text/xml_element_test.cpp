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
      "<A>B>1</A>B></A><//A>",
  };
  const char* const tags[] = {"A", "B", "КПП", "ИНН", "", "КП", "Z", "/A", "A>B"};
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

// The names a map is asked for, of every shape: a name that begins with '/' (whose opening tag is
// the closing tag of another name), one that holds a '>' or a '<', names that differ only in a
// byte that the map pads with zeros or in the middle of a long name, and names of every length
// around eight and sixteen bytes.
std::vector<std::string> NamesOfEveryShape() {
  std::vector<std::string> names = {"",
                                    "A",
                                    "/A",
                                    "//A",
                                    "A>B",
                                    ">",
                                    "/",
                                    "A<B",
                                    "<A",
                                    "B",
                                    "AB",
                                    "A/",
                                    "A" + std::string(1, '\0'),
                                    std::string(1, '\0'),
                                    Cp1251("Фамилия"),
                                    Cp1251("СумДоход"),
                                    Cp1251("НомМес")};
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";
  for (size_t size : {7, 8, 9, 15, 16, 17, 24, 25, 33, 41}) {
    const std::string name = letters.substr(0, size);
    names.push_back(name);
    for (size_t at : {size_t{0}, size / 2, size - 1}) {  // the same size, one byte apart
      std::string other = name;
      other[at] = '_';
      names.push_back(other);
    }
  }
  return names;
}

// Texts whose tags are the names above, written whole, cut off or malformed, and one of more
// names (T0 to T1499) than a map keeps from text to text.
std::vector<std::string> TextsOfEveryShape(const std::vector<std::string>& names) {
  std::vector<std::string> texts = {
      "", "<A>B>1</A>B></A>", "</A><//A>x</A>", "<<A>>v</A><A<B>b</B>", "<A>v</A", "<>e</></A/>"};
  for (size_t step = 1; step <= 5; ++step) {
    std::string text;
    for (size_t i = step - 1; i < names.size(); i += step) {
      const std::string& name = names[i];
      text += "<" + name + ">" + std::to_string(i) + (i % 3 == 0 ? "<" + name : "") + "</" + name +
              ">" + (i % 4 == 0 ? "</" : "");
    }
    texts.push_back(text);
  }
  std::string many;  // more names than a map keeps from text to text
  for (int i = 0; i < 1500; ++i)
    many += "<T" + std::to_string(i) + ">" + std::to_string(i) + "</T" + std::to_string(i) + ">";
  texts.push_back(many);
  return texts;
}

// A map answers as FindElement and HasElement do for names of every shape, whether it reads each
// text afresh or one map reads them all in turn, keeping the names of the texts before.
TEST(ElementMapTest, NamesOfEveryShapeFreshAndReused) {
  const std::vector<std::string> names = NamesOfEveryShape();
  const std::vector<std::string> texts = TextsOfEveryShape(names);
  std::vector<std::string> tags = names;
  for (const char* tag : {"T0", "T1499", "T1500", "T777"}) tags.emplace_back(tag);

  ElementMap reused;
  for (int round = 0; round < 2; ++round) {
    for (size_t t = 0; t < texts.size(); ++t) {
      const std::string& text = texts[round == 0 ? t : texts.size() - 1 - t];
      const ElementMap fresh(text);
      reused.Reset(text);
      for (const std::string& tag : tags) {
        const std::optional<std::string_view> expected = FindElement(text, tag);
        EXPECT_EQ(TextPart(fresh).Find(tag), expected) << t << " / " << tag;
        EXPECT_EQ(TextPart(reused).Find(tag), expected) << t << " / " << tag;
        EXPECT_EQ(TextPart(reused).Has(tag), HasElement(text, tag)) << t << " / " << tag;
        const ElementTags both = TagsOf(tag);
        EXPECT_EQ(reused.First(tag, false, 0, text.size()), text.find(both.open)) << tag;
        EXPECT_EQ(reused.First(tag, true, 0, text.size()), text.find(both.close)) << tag;
        for (const auto& [begin, end] : {std::pair{text.size() / 3, text.size()},
                                         std::pair{text.size() / 4, text.size() * 3 / 4}}) {
          const std::string_view alone = std::string_view(text).substr(begin, end - begin);
          EXPECT_EQ(TextPart(reused, begin, end).Find(tag), FindElement(alone, tag)) << tag;
        }
      }
    }
  }
}

// A name known in advance (ElementName) is answered as its spelling is, by maps that read texts
// in turn (so it is resolved once and asked again of texts with other names, and of a map that
// has forgotten its names), by a fresh map beside them, and asked before any text or of a text
// that lacks it.
TEST(ElementMapTest, KnownNamesAnswerAsTheirSpelling) {
  const std::vector<std::string> names = NamesOfEveryShape();
  const std::vector<std::string> texts = TextsOfEveryShape(names);
  std::vector<ElementName> known;
  for (const std::string& name : names) known.emplace_back(name);
  for (const char* name : {"T0", "T1499", "T1500", "T777"}) known.emplace_back(name);

  ElementMap reused;
  for (const ElementName& name : known) {
    EXPECT_EQ(TextPart(reused).Find(name), std::nullopt) << name.str();
    EXPECT_EQ(reused.First(name, true, 0, 0), std::string_view::npos) << name.str();
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t t = 0; t < texts.size(); ++t) {
      const std::string& text = texts[round == 0 ? t : texts.size() - 1 - t];
      const ElementMap fresh(text);
      reused.Reset(text);
      for (const ElementName& name : known) {
        const std::optional<std::string_view> expected = FindElement(text, name);
        EXPECT_EQ(TextPart(fresh).Find(name), expected) << t << " / " << name.str();
        EXPECT_EQ(TextPart(reused).Find(name), expected) << t << " / " << name.str();
        EXPECT_EQ(TextPart(reused).Has(name), HasElement(text, name)) << t << " / " << name.str();
        const ElementTags both = TagsOf(name);
        EXPECT_EQ(reused.First(name, false, 0, text.size()), text.find(both.open)) << name.str();
        EXPECT_EQ(reused.First(name, true, 0, text.size()), text.find(both.close)) << name.str();
        const size_t begin = text.size() / 4;
        const size_t end = text.size() * 3 / 4;
        const std::string_view alone = std::string_view(text).substr(begin, end - begin);
        EXPECT_EQ(TextPart(reused, begin, end).Find(name), FindElement(alone, name)) << name.str();
        EXPECT_EQ(TextPart(fresh, begin, end).Has(name), HasElement(alone, name)) << name.str();
      }
    }
  }
  // A tag read where the tag of another name of the same size, first and last bytes was read in
  // the text before (the tag the map expects there) is told apart by its middle bytes, opening or
  // closing.
  for (const size_t size : {17, 24, 33}) {
    const std::string name = std::string(size, 'a');
    std::string other = name;
    other[size / 2] = 'b';
    const ElementName names[] = {ElementName(name), ElementName(other)};
    ElementMap map;
    for (const int i : {0, 1, 0, 1, 1, 0}) {
      const std::string& written = i == 0 ? name : other;
      const std::string text =
          "<P></P><" + written + ">" + std::to_string(i) + "</" + written + ">";
      map.Reset(text);
      for (const ElementName& asked : names) {
        EXPECT_EQ(TextPart(map).Find(asked), FindElement(text, asked)) << size << " " << i;
      }
    }
  }
  // One spelling is one id, whichever ElementName holds it.
  EXPECT_EQ(ElementName("T777").id(), known.back().id());
  EXPECT_NE(ElementName("T776").id(), known.back().id());
}

// Tags longer than the stretch of text the map reads at once, and runs of '<' whose '>' is far
// on, answer as FindElement does, asked by spelling and as known names, once and read again.
TEST(ElementMapTest, TagsLongerThanAReading) {
  const std::string long_name(200, 'n');
  const std::string run(150, '<');
  const std::string texts[] = {
      "<" + long_name + ">v</" + long_name + ">",
      "<x>" + run + std::string(300, 'y') + ">z</x><" + long_name + ">w</" + long_name + ">",
      run + "<x>a</x>" + run + std::string(100, 'y') + "</x>" + run,
      "<x>" + std::string(130, ' ') + "</x" + std::string(140, ' ') + "></x>",
  };
  const std::string asked[] = {long_name, "x", std::string(300, 'y'), "<" + std::string(300, 'y'),
                               std::string(100, 'y') + "</x"};
  ElementMap reused;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      reused.Reset(text);
      for (const std::string& name : asked) {
        const std::optional<std::string_view> expected = FindElement(text, name);
        EXPECT_EQ(TextPart(reused).Find(name), expected) << name.size();
        EXPECT_EQ(TextPart(reused).Find(ElementName(name)), expected) << name.size();
        EXPECT_EQ(TextPart(ElementMap(text)).Has(name), HasElement(text, name)) << name.size();
      }
    }
  }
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
