// Every writing mode binds the fields its mappers write when it opens its tables: the records it
// writes look up no field by its name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tables/dbf/table.h"
#include "tests/support/test_archive.h"
#include "tests/support/writing_samples.h"
#include "text/codepage.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;
using testing::RecordSample;

// The fields looked up by name in a run of `input` in `sample`'s mode.
int64_t LookupsOfARun(const RecordSample& sample, const std::string& input) {
  testing::TempArchive archive;
  const fs::path path = archive.dir() / ("input-" + std::string(sample.file));
  testing::WriteFile(path, input);
  const int64_t before = dbf::Table::NameLookups();
  const std::vector<std::string> shown =
      testing::RunMode(testing::Mode(sample.mode), archive, path);
  EXPECT_FALSE(shown.empty());
  return dbf::Table::NameLookups() - before;
}

// The sample's first record `count` times, over a third as many persons each recurring (so
// persons are both added and found again).
std::string Records(const RecordSample& sample, int count) {
  return testing::RepeatedRecords(sample, count, count / 3);
}

class NameLookupsTest : public ::testing::TestWithParam<RecordSample> {};

// The lookups of a run are those of opening its tables and reading its reference tables: a run of
// three times the records looks up as many.
TEST_P(NameLookupsTest, NoneForTheRecords) {
  const RecordSample& sample = GetParam();
  const int64_t of_30 = LookupsOfARun(sample, Records(sample, 30));
  const int64_t of_90 = LookupsOfARun(sample, Records(sample, 90));
  // The fields bound as the tables opened (KOMPAS2QUICKSALES writes a text, no table).
  if (*sample.output_folder != '\0') {
    EXPECT_GT(of_30, 0);
  }
  EXPECT_EQ(of_90 - of_30, 0) << "fields looked up by name for 60 more records";
}

INSTANTIATE_TEST_SUITE_P(WritingModes, NameLookupsTest,
                         ::testing::ValuesIn(testing::WritingSamples()),
                         [](const ::testing::TestParamInfo<RecordSample>& info) {
                           return testing::SampleTestName(info.param);
                         });

// The same for IMPORTXML06's mappers of the layouts from 2011 on, on statements of 2-NDFL 5.06,
// each with a number of its own (statements of one number would be corrections of one another).
TEST(NameLookupsLaterLayoutTest, NoneForTheRecords) {
  const RecordSample sample{
      "IMPORTXML06",
      "NO_NDFL2_7701_7701_7701234567770101001_20210301_9A1E5B44-7C2D-4F0A-8E63-1B2C3D4E5F60.xml",
      testing::SampleBytes::k1251,
      "<НДФЛ-2 ",
      "</НДФЛ-2>",
      "Иванов",
      "Tmp"};
  const auto numbered = [&](int count) {
    std::string text = Records(sample, count);
    const std::string number = Cp1251("НомСпр=\"1\"");
    int next = 0;
    for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1)) {
      text.replace(at, number.size(), Cp1251("НомСпр=\"") + std::to_string(++next) + "\"");
    }
    EXPECT_EQ(next, count);
    return text;
  };
  const int64_t of_30 = LookupsOfARun(sample, numbered(30));
  const int64_t of_90 = LookupsOfARun(sample, numbered(90));
  EXPECT_GT(of_30, 0);
  EXPECT_EQ(of_90 - of_30, 0) << "fields looked up by name for 60 more records";
}

}  // namespace
}  // namespace telmo
