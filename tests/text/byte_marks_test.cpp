#include "text/byte_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace telmo {
namespace {

// Bytes next to the sought one in value (carries between bytes would show there) and at the
// word's edges, at every alignment and length.
TEST(ByteMarksTest, CountByteAgreesWithCountingOneByOne) {
  std::mt19937 random(7);
  for (const char sought : {'\r', '\n', '<', '\x7f', '\x80', '\xff', '\0'}) {
    const char near[] = {sought,
                         static_cast<char>(sought + 1),
                         static_cast<char>(sought - 1),
                         static_cast<char>(sought ^ 0x80),
                         '\0',
                         '\xff'};
    for (int length = 0; length < 40; ++length) {
      // The three extra bytes leave at least one byte in the range after the largest skip of 2, so
      // ranges run from 1 to 42 bytes.
      std::string text(static_cast<size_t>(length) + 3, ' ');
      for (char& c : text) c = near[random() % std::size(near)];
      for (size_t skip = 0; skip < 3 && skip <= text.size(); ++skip) {
        const char* begin = text.data() + skip;
        const char* end = text.data() + text.size();
        EXPECT_EQ(CountByte(begin, end, sought),
                  static_cast<size_t>(std::count(begin, end, sought)))
            << int(sought) << " " << length << " " << skip;
      }
    }
  }
}

// Long runs of the sought byte: more matches than one counter of a batch holds.
TEST(ByteMarksTest, CountByteCountsLongRuns) {
  for (const size_t length : {size_t{16 * 255}, size_t{16 * 255 + 1}, size_t{70001}}) {
    const std::string all(length, '\n');
    EXPECT_EQ(CountByte(all.data(), all.data() + all.size(), '\n'), length);
    std::string every_third(length, 'x');
    for (size_t i = 0; i < length; i += 3) every_third[i] = '\n';
    EXPECT_EQ(CountByte(every_third.data(), every_third.data() + length, '\n'), (length + 2) / 3);
  }
}

TEST(ByteMarksTest, MarksStandOnExactlyTheEqualBytes) {
  const std::string text = "a<b<<\x80<\xff";
  const uint64_t marks = ByteMarks(Load8(text.data()), '<');
  for (size_t i = 0; i < 8; ++i) {
    // Byte i has its mark in bit 8 * i + 7, so the '<' at index 1 sets bit 15.
    EXPECT_EQ((marks >> (8 * i + 7)) & 1, text[i] == '<' ? 1u : 0u) << i;
  }
  EXPECT_EQ(marks & ~0x8080808080808080u, 0u);
  EXPECT_EQ(MarkCount(marks), 4u);
}

}  // namespace
}  // namespace telmo
