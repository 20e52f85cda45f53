// The map from record numbers to cache slots answers as a plain map does, through any order of
// additions, changes and removals, including runs of neighbouring numbers that collide.
#include "tables/dbf/record_slots.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace telmo::dbf {
namespace {

TEST(RecordSlotsTest, AnswersAsAPlainMapThroughAnyOrderOfChanges) {
  struct Case {
    const char* name;
    uint32_t numbers;  // records drawn from 1..numbers
  };
  // Few numbers: many changes of the same entries; many: growth and long probe runs.
  const Case cases[] = {{"few records", 40}, {"many records", 200000}};
  for (const Case& c : cases) {
    RecordSlots slots;
    std::map<uint32_t, uint32_t> model;
    std::mt19937 random(20061231);
    for (uint32_t step = 0; step < 200000; ++step) {
      const uint32_t recno = 1 + random() % c.numbers;
      const unsigned what = random() % 10;
      if (what < 5) {
        slots.Set(recno, step);
        model[recno] = step;
      } else if (what < 8) {
        slots.Erase(recno);
        model.erase(recno);
      } else {
        const auto found = model.find(recno);
        ASSERT_EQ(slots.Find(recno), found == model.end() ? RecordSlots::kNone : found->second)
            << c.name << " step " << step;
      }
      ASSERT_EQ(slots.size(), model.size()) << c.name;
    }
    for (const auto& [recno, slot] : model) ASSERT_EQ(slots.Find(recno), slot) << c.name;
    slots.Clear();
    EXPECT_EQ(slots.Find(model.begin()->first), RecordSlots::kNone) << c.name;
  }
}

}  // namespace
}  // namespace telmo::dbf
