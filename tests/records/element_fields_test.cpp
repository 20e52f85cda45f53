#include "records/element_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/codepage.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

// The block rule on a plain text with plain searches, the reference for the mapped one: the
// blocks "<tag>" ... "</tag>" from left to right, a closing tag before the next opening tag
// passed over, and the text the blocks leave.
std::vector<std::string> PlainBlocks(std::string_view text, std::string_view tag,
                                     std::string* rest = nullptr) {
  const ElementTags tags = TagsOf(tag);
  std::vector<std::string> blocks;
  std::string left;
  size_t kept_from = 0;
  size_t open = text.find(tags.open);
  size_t close = text.find(tags.close);
  while (open != std::string_view::npos && close != std::string_view::npos) {
    if (close < open) {
      close = text.find(tags.close, close + tags.close.size());
      continue;
    }
    const size_t end = close + tags.close.size();
    left.append(text.substr(kept_from, open - kept_from));
    blocks.emplace_back(text.substr(open, end - open));
    kept_from = end;
    open = text.find(tags.open, end);
    close = text.find(tags.close, end);
  }
  left.append(text.substr(kept_from));
  if (rest != nullptr) *rest = left;
  return blocks;
}

std::vector<std::string> Texts(const std::vector<TextPart>& parts) {
  std::vector<std::string> texts;
  for (const TextPart& part : parts) texts.emplace_back(part.text());
  return texts;
}

// The month rule on a plain text: two characters after the first "<НомМес>", 1 to 12.
int PlainMonth(std::string_view text) {
  const std::string open = TagsOf(Cp1251("НомМес")).open;
  const size_t at = text.find(open);
  if (at == std::string_view::npos) return 0;
  const std::optional<int64_t> month = ParseInteger(text.substr(at + open.size(), 2));
  return month && *month >= 1 && *month <= 12 ? static_cast<int>(*month) : 0;
}

// The blocks and the month of a part of a mapped text are those of the part cut out as a text of
// its own: stray closing tags, nested and unfinished blocks, and a part that cuts a block off.
TEST(ElementFieldsTest, BlocksAndMonthsOfAPartAsOfTheTextAlone) {
  const std::string text = Cp1251(
      "<X></Д><Д><НомМес>03</НомМес>a</Д></Д><Д>b<Д>c</Д>d</Д><Д><НомМес>1"
      "</НомМес></Д><Д><НомМес>12</Д><Д>open");
  const ElementName tag(Cp1251("Д"));
  const ElementMap map(text);
  std::vector<TextPart> blocks;
  for (size_t begin = 0; begin <= text.size(); begin += 3) {
    for (size_t end = begin; end <= text.size(); end += 2) {
      const std::string_view alone = std::string_view(text).substr(begin, end - begin);
      const std::vector<std::string> expected = PlainBlocks(alone, tag);
      TakeBlocks(TextPart(map, begin, end), tag, blocks);
      ASSERT_EQ(Texts(blocks), expected) << begin << " " << end;
      for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(EntryMonth(blocks[i]), PlainMonth(expected[i])) << begin << " " << end;
      }
      EXPECT_EQ(EntryMonth(TextPart(map, begin, end)), PlainMonth(alone)) << begin << " " << end;
    }
  }
}

// The text left by the blocks answers as its copy would, whether it is searched in place or
// not: values and blocks that run across a removed block, tags cut by one, and tags that only
// the removal brings together; asked in either order, with one object reused for every part.
TEST(ElementFieldsTest, TextWithoutBlocksAnswersAsTheTextLeft) {
  const char* const texts_utf8[] = {
      "<Ф>a</Ф><Д>x</Д><П>1</П>",          "<Ф>a<Д>x</Д>b</Ф><П>1<Д>y</Д>2</П>",
      "<Ф<Д>x</Д>>v</Ф><П<Д></Д>>w</П>",   "<Д><П>in</П><Ф>in</Ф></Д><П>out</П><Ф>f</Ф>",
      "</П><П><Д></Д></П></Ф><Ф><Д>d</Д>", "<Ф>1</Д><Д>2</Ф></Д><П>3</П></Д>",
      "<Ф></Ф<Д>q</Д>><П>p</П>",
  };
  const ElementName removed(Cp1251("Д"));
  const ElementName element(Cp1251("Ф"));
  const ElementName second(Cp1251("П"));
  TextWithoutBlocks find_first;
  TextWithoutBlocks take_first;
  std::vector<TextPart> blocks;
  for (const char* text_utf8 : texts_utf8) {
    const std::string text = Cp1251(text_utf8);
    const ElementMap map(text);
    for (size_t begin = 0; begin <= text.size(); ++begin) {
      for (size_t end = begin; end <= text.size(); ++end) {
        const std::string_view alone = std::string_view(text).substr(begin, end - begin);
        std::string rest;
        const std::vector<std::string> removed_blocks = PlainBlocks(alone, removed, &rest);
        const std::optional<std::string_view> value = FindElement(rest, element);
        const std::vector<std::string> second_blocks = PlainBlocks(rest, second);
        const std::string where = std::string(text_utf8) + " [" + std::to_string(begin) + ", " +
                                  std::to_string(end) + ")";

        find_first.Reset(TextPart(map, begin, end), removed);
        EXPECT_EQ(Texts(find_first.blocks()), removed_blocks) << where;
        EXPECT_EQ(find_first.Find(element), value) << where;
        find_first.TakeBlocks(second, blocks);
        EXPECT_EQ(Texts(blocks), second_blocks) << where;

        take_first.Reset(TextPart(map, begin, end), removed);
        take_first.TakeBlocks(second, blocks);
        EXPECT_EQ(Texts(blocks), second_blocks) << where;
        EXPECT_EQ(take_first.Find(element), value) << where;
      }
    }
  }
}

}  // namespace
}  // namespace telmo
