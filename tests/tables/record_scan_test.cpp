// The record scan reads back what the table engine wrote: amounts in every form a numeric field
// holds them (decimals, negatives, blank, whole numbers), numbers kept in character fields,
// logical fields, deleted records passed over, and tables larger than one piece read.
#include "tables/dbf/record_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/tables/dbf_test_util.h"

namespace telmo::dbf {
namespace {

using testing::ScratchDir;

// Writes six live records and a deleted one through Table, then checks that RecordScan returns the
// live ones in the order they were appended.
TEST(RecordScanTest, ReadsBackTheAmountsTheEngineStored) {
  Workspace workspace;
  ScratchDir scratch;
  const auto path = scratch / "sums.dbf";
  CreateTable(workspace, path,
              {{"SUMMA", FieldType::kNumeric, 15, 2},
               {"COUNT", FieldType::kNumeric, 5, 0},
               {"RATE", FieldType::kNumeric, 8, 4},
               {"MES", FieldType::kCharacter, 2, 0},
               {"YES_DOX", FieldType::kLogical, 1, 0}});
  struct Row {
    const char* summa;  // as SetText is given it; "" leaves the field blank
    const char* count;
    const char* rate;
    const char* month;
    bool yes;
    // Expected amounts are in ten-thousandths whatever decimals the field has, so 30000.01 is
    // 300000100 and the whole number 7 is 70000.
    int64_t summa_units;
    int64_t count_units;
    int64_t rate_units;
    int64_t month_units;
  };
  // The last row covers rounding to the field's decimals: 100.005 reads back as 100.01 from SUMMA
  // and 1.23456 as 1.2346 from RATE, giving 1000100 and 12346. Text that is no number, such as the
  // "x" in MES, reads as zero, as blanks do.
  const std::vector<Row> rows = {
      {"30000.01", "7", "0.1300", "01", true, 300000100, 70000, 1300, 10000},
      {"-1200.5", "-12", "-2.5", "12", false, -12005000, -120000, -25000, 120000},
      {"", "", "", "", true, 0, 0, 0, 0},
      {"0", "0", "0", "9", false, 0, 0, 0, 90000},
      {"999999999999.99", "99999", "999.9999", "1", true, 9999999999999900, 999990000, 9999999,
       10000},
      {"100.005", "3", "1.23456", "x", true, 1000100, 30000, 12346, 0},
  };
  {
    Table table;
    table.Open(workspace, path);
    for (const Row& row : rows) {
      table.Append();
      if (*row.summa != '\0') table.SetText("SUMMA", row.summa);
      if (*row.count != '\0') table.SetText("COUNT", row.count);
      if (*row.rate != '\0') table.SetText("RATE", row.rate);
      table.SetText("MES", row.month);
      table.SetLogical("YES_DOX", row.yes);
      table.Post();
    }
    // A deleted record is passed over.
    table.Append();
    // This seventh record matches no entry in rows and is there only to be marked deleted below.
    table.SetText("SUMMA", "5");
    table.Post();
    table.SetDeleted(false);
    table.Close();
  }
  {
    // Mark the last record deleted in the file.
    std::string bytes = testing::ReadBytes(path);
    // The leading 1 is the deletion flag byte that starts each DBF record; with the field widths
    // it makes 32 bytes.
    const size_t record_length = 1 + 15 + 5 + 8 + 2 + 1;
    // One end-of-file byte follows the last record, so stepping back 1 + 32 bytes from the end
    // lands on that record's flag, where '*' means deleted.
    bytes[bytes.size() - 1 - record_length] = '*';
    testing::WriteBytes(path, bytes);
  }
  RecordScan scan(platform::SystemFileSystem(), path);
  // The count includes the deleted record, so it is 7 although Next succeeds only six times.
  EXPECT_EQ(scan.RecordCount(), rows.size() + 1);
  EXPECT_EQ(scan.FieldIndex("NONE"), -1);
  const int summa = scan.FieldIndex("SUMMA"), count = scan.FieldIndex("COUNT");
  const int rate = scan.FieldIndex("RATE"), month = scan.FieldIndex("MES");
  const int yes = scan.FieldIndex("YES_DOX");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.summa);
    ASSERT_TRUE(scan.Next());
    EXPECT_EQ(scan.AmountOf(summa).units, row.summa_units);
    EXPECT_EQ(scan.AmountOf(count).units, row.count_units);
    EXPECT_EQ(scan.AmountOf(rate).units, row.rate_units);
    EXPECT_EQ(scan.AmountOf(month).units, row.month_units);
    EXPECT_EQ(scan.IsTrue(yes), row.yes);
  }
  EXPECT_FALSE(scan.Next());
}

TEST(RecordScanTest, ReadsATableLargerThanOnePiece) {
  Workspace workspace;
  ScratchDir scratch;
  const auto path = scratch / "large.dbf";
  CreateTable(workspace, path,
              {{"SUMMA", FieldType::kNumeric, 15, 2}, {"PAD", FieldType::kCharacter, 200, 0}});
  // Each record takes 1 + 15 + 200 = 216 bytes, 4,320,000 bytes in all.
  const int64_t records = 20000;  // some 4 MiB
  {
    Table table;
    table.Open(workspace, path);
    for (int64_t i = 1; i <= records; ++i) {
      table.Append();
      table.SetText("SUMMA", std::to_string(i) + ".25");
      table.Post();
    }
    table.Close();
  }
  RecordScan scan(platform::SystemFileSystem(), path);
  int64_t seen = 0, sum = 0;
  while (scan.Next()) {
    ++seen;
    sum += scan.AmountOf(0).units;
  }
  EXPECT_EQ(seen, records);
  // The amounts 1.25 to 20000.25 add up to 200010000 * 10000 + 20000 * 2500 = 2000150000000 units.
  // Unlike the count alone, the sum also shows one record skipped while another is read twice.
  EXPECT_EQ(sum, (records * (records + 1) / 2) * 10000 + records * 2500);
}

}  // namespace
}  // namespace telmo::dbf
