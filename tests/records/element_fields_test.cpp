#include "records/element_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/codepage.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

// The blocks and the month of a part of a mapped text are those of the part cut out as a text of
// its own: stray closing tags, nested and unfinished blocks, and a part that cuts a block off.
TEST(ElementFieldsTest, BlocksAndMonthsOfAPartAsOfTheTextAlone) {
  const std::string text = Cp1251(
      "<X></Д><Д><НомМес>03</НомМес>a</Д></Д><Д>b<Д>c</Д>d</Д><Д><НомМес>1"
      "</НомМес></Д><Д><НомМес>12</Д><Д>open");
  const std::string tag = Cp1251("Д");
  const ElementMap map(text);
  std::vector<TextPart> blocks;
  std::string rest;
  for (size_t begin = 0; begin <= text.size(); begin += 3) {
    for (size_t end = begin; end <= text.size(); end += 2) {
      const std::string_view alone = std::string_view(text).substr(begin, end - begin);
      std::string alone_rest;
      const std::vector<std::string_view> expected = TakeBlocks(alone, tag, &alone_rest);
      TakeBlocks(TextPart(map, begin, end), tag, blocks, &rest);
      ASSERT_EQ(blocks.size(), expected.size()) << begin << " " << end;
      for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].text(), expected[i]) << begin << " " << end;
        EXPECT_EQ(EntryMonth(blocks[i]), EntryMonth(expected[i])) << begin << " " << end;
      }
      EXPECT_EQ(rest, alone_rest) << begin << " " << end;
      EXPECT_EQ(EntryMonth(TextPart(map, begin, end)), EntryMonth(alone)) << begin << " " << end;
    }
  }
}

}  // namespace
}  // namespace telmo
