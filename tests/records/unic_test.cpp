#include "records/unic.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>

#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/support/scratch_dir.h"

namespace telmo {
namespace {

// The values a plain generator would give, for comparison.
std::string PlainDraw(std::mt19937& random) {
  return std::to_string(std::uniform_int_distribution<uint32_t>(0, 99999998)(random));
}

TEST(UnicSourceTest, DrawsDecimalNumbersBelow99999999WithoutLeadingZeros) {
  std::mt19937 random(11);
  UnicSource unics(random);
  for (int i = 0; i < 1000; ++i) {
    const std::string unic = unics.Draw();
    ASSERT_FALSE(unic.empty());
    ASSERT_LE(unic.size(), 8u) << unic;
    ASSERT_EQ(unic.find_first_not_of("0123456789"), std::string::npos) << unic;
    ASSERT_TRUE(unic == "0" || unic[0] != '0') << unic;
    ASSERT_LE(std::stoll(unic), 99999998) << unic;
  }
}

TEST(UnicSourceTest, TheSameSeedGivesTheSameValuesAsThePlainGenerator) {
  std::mt19937 plain(20061231);
  std::mt19937 random(20061231);
  UnicSource unics(random);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(unics.Draw(), PlainDraw(plain));
}

// A generator run long enough repeats a value (the birthday rule: about one in 12,500 draws);
// the source draws again where it does.
TEST(UnicSourceTest, AValueGivenBeforeIsDrawnAgain) {
  std::mt19937 plain(5);
  std::unordered_set<std::string> plain_seen;
  int repeats = 0;
  std::mt19937 random(5);
  UnicSource unics(random);
  std::unordered_set<std::string> seen;
  for (int i = 0; i < 60000; ++i) {
    if (!plain_seen.insert(PlainDraw(plain)).second) ++repeats;
    ASSERT_TRUE(seen.insert(unics.Draw()).second) << "draw " << i;
  }
  EXPECT_GT(repeats, 0);  // the plain generator did repeat itself
}

TEST(UnicSourceTest, AValueTheTableHoldsIsDrawnAgain) {
  Workspace workspace;
  testing::ScratchDir scratch("unic");
  const auto path = scratch / "esp.dbf";
  dbf::CreateTable(workspace, path, {{"UNIC", dbf::FieldType::kCharacter, 8, 0}});
  std::mt19937 plain(42);
  const std::string first = PlainDraw(plain);
  const std::string second = PlainDraw(plain);
  const std::string third = PlainDraw(plain);
  const std::string fourth = PlainDraw(plain);
  dbf::Table table;
  table.Open(workspace, path);
  for (const std::string& value : {"0" + second, first, third}) {
    table.Append();
    table.SetText("UNIC", value);
    table.Post();
  }

  std::mt19937 random(42);
  UnicSource unics(random);
  unics.TakeValuesOf(table);
  EXPECT_EQ(table.RecNo(), 1);  // left at the top
  // The first and third draws are held; "0" + second is not the second.
  EXPECT_EQ(unics.Draw(), second);
  EXPECT_EQ(unics.Draw(), fourth);
}

}  // namespace
}  // namespace telmo
