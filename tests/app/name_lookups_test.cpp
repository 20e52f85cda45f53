// Every writing mode binds the fields its mappers write when it opens its tables: the records it
// writes look up no field by its name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tables/dbf/table.h"
#include "tests/support/test_archive.h"
#include "tests/support/writing_samples.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;
using testing::RecordSample;

class NameLookupsTest : public ::testing::TestWithParam<RecordSample> {
 protected:
  // The fields looked up by name in a run of the sample's first record `count` times, over a
  // third as many persons each recurring (so persons are both added and found again).
  int64_t LookupsOfARun(int count) {
    const RecordSample& sample = GetParam();
    testing::TempArchive archive;
    const fs::path input = archive.dir() / ("input-" + std::string(sample.file));
    testing::WriteFile(input, testing::RepeatedRecords(sample, count, count / 3));
    const int64_t before = dbf::Table::NameLookups();
    testing::RunMode(testing::Mode(sample.mode), archive, input);
    return dbf::Table::NameLookups() - before;
  }
};

// The lookups of a run are those of opening its tables and reading its reference tables: a run of
// three times the records looks up as many.
TEST_P(NameLookupsTest, NoneForTheRecords) {
  const int64_t of_30 = LookupsOfARun(30);
  const int64_t of_90 = LookupsOfARun(90);
  // The fields bound as the tables opened (KOMPAS2QUICKSALES writes a text, no table).
  if (*GetParam().output_folder != '\0') EXPECT_GT(of_30, 0);
  EXPECT_EQ(of_90 - of_30, 0) << "fields looked up by name for 60 more records";
}

INSTANTIATE_TEST_SUITE_P(WritingModes, NameLookupsTest,
                         ::testing::ValuesIn(testing::WritingSamples()),
                         [](const ::testing::TestParamInfo<RecordSample>& info) {
                           return testing::SampleTestName(info.param);
                         });

}  // namespace
}  // namespace telmo
