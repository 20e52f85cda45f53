/*
 * Checks that RecordGatherer finds marked records in lines that arrive one at a time. Lines stands
 * in for the input file, and Gather collects what Run hands to its callback. The callback gets the
 * buffer with the positions of the two markers and returns where the search goes on. The tests
 * break markers across lines, put several records on one line, and leave stray or unclosed
 * markers.
 */
#include "text/record_gatherer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telmo {
namespace {

// Lines in memory, read the way the input file is read.
struct Lines {
  std::vector<std::string> lines;
  size_t next = 0;
  size_t reads = 0;
  bool AtEnd() const { return next >= lines.size(); }
  void AppendLine(std::string& text) {
    // Counted before the end is tested, so a call past the last line shows up in reads as well.
    ++reads;
    if (!AtEnd()) text += lines[next++];
  }
};

// Gathers records "<R>...</R>" and returns their texts from start marker through end marker.
std::vector<std::string> Gather(std::vector<std::string> lines) {
  Lines source{std::move(lines)};
  std::vector<std::string> records;
  RecordGatherer gatherer("<R>", "</R>");
  gatherer.Run(source, [&](std::string_view buffer, size_t start, size_t end) {
    // The end position is that of the end marker, and 4 is the length of "</R>". Returning the
    // position behind it makes the gatherer move on.
    const size_t stop = end + 4;
    // A start that does not lie before stop means an end marker without its record, and substr
    // must not be called with it.
    records.emplace_back(start < stop ? buffer.substr(start, stop - start) : std::string_view());
    return stop;
  });
  return records;
}

TEST(RecordGathererTest, FindsRecordsOverLinesAndSeveralOnOneLine) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Gather({"head", "<R>a", "b", "c</R>", "tail"}), V({"<R>abc</R>"}));
  EXPECT_EQ(Gather({"x<R>1</R><R>2</R>y<R>3</R>", "z"}), V({"<R>1</R>", "<R>2</R>", "<R>3</R>"}));
  EXPECT_EQ(Gather({"<R>1</R>", "<R>2</R>", "<R>3</R>", "<R>4</R>", "<R>5</R>"}),
            V({"<R>1</R>", "<R>2</R>", "<R>3</R>", "<R>4</R>", "<R>5</R>"}));
  EXPECT_EQ(Gather({"<R>1", "</R>", "", "", "<R>2</R>"}), V({"<R>1</R>", "<R>2</R>"}));
}

TEST(RecordGathererTest, OneLineFileIsWorkedOff) {
  EXPECT_EQ(Gather({"<R>1</R>\n<R>2</R>"}), std::vector<std::string>({"<R>1</R>", "<R>2</R>"}));
}

TEST(RecordGathererTest, StartMarkerBrokenAcrossAnyLinesIsFound) {
  // With pairs of lines dropped whole, "<" + "R>" split between two pairs would be lost.
  for (int filler = 0; filler < 4; ++filler) {
    // Zero to three lines of filler put the lone "<" at even and at odd positions in the file.
    std::vector<std::string> lines(static_cast<size_t>(filler), "text");
    lines.push_back("<");
    lines.push_back("R>v</R>");
    EXPECT_EQ(Gather(lines), std::vector<std::string>({"<R>v</R>"})) << filler;
  }
}

TEST(RecordGathererTest, OpenRecordAtTheEndIsDropped) {
  EXPECT_TRUE(Gather({"<R>1", "2", "3"}).empty());
  EXPECT_TRUE(Gather({}).empty());
}

TEST(RecordGathererTest, EndMarkerBeforeStartMarkerDoesNotStall) {
  // The stray marker is at 0, so stop is 4, while "<R>" is at 8: the record is empty and the
  // search goes on from 4 to the real one.
  const auto records = Gather({"</R>junk<R>1</R>", "x"});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "");  // the stray end marker yields an empty record first
  EXPECT_EQ(records[1], "<R>1</R>");
}

TEST(RecordGathererTest, ManyStrayEndMarkersAreEachWorkedOffOnce) {
  std::string line;
  // Three stray markers give three empty records, so the real one has index 3.
  for (int i = 0; i < 3; ++i) line += "</R>";
  const auto records = Gather({line + "<R>1</R>", "x"});
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3], "<R>1</R>");
}

TEST(RecordGathererTest, EndMarkerSplitAcrossLinesOfAnOpenRecord) {
  EXPECT_EQ(Gather({"<R>a", "b</", "R>", "c"}), std::vector<std::string>({"<R>ab</R>"}));
}

TEST(RecordGathererTest, ReadsEveryLineOnce) {
  Lines source{{"a", "<R>1", "2", "</R>", "b", "c", "d"}};
  RecordGatherer gatherer("<R>", "</R>");
  int records = 0;
  gatherer.Run(source, [&](std::string_view, size_t, size_t end) {
    ++records;
    return end + 4;
  });
  EXPECT_EQ(records, 1);
  // Seven lines and seven reads: none is fetched twice and nothing is asked for after the end.
  EXPECT_EQ(source.reads, source.lines.size());
}

}  // namespace
}  // namespace telmo
