// The UNIC values of new persons: the link between all records written for one person.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dbf/table.h"

namespace telmo {

// Draws UNIC values, each the decimal text of a random whole number below 99999999 without
// leading zeros, and never one given before by this source or held by a table it was shown: two
// people sharing a value would have their income, totals and notices linked to each other.
class UnicSource {
 public:
  // REQUIRES: `random` outlives this source. The same seed gives the same values.
  explicit UnicSource(std::mt19937& random);

  // Marks the values that the field UNIC of `table`'s records holds as taken; leaves the table at
  // its top.
  void TakeValuesOf(dbf::Table& table);
  // A value not taken yet, drawn again while a draw is taken; it is taken from now on.
  std::string Draw();

 private:
  std::mt19937& random_;
  std::uniform_int_distribution<uint32_t> distribution_{0, 99999998};
  // The values taken, plus one (0 marks a free slot), in an open-addressed hash table at most
  // half full: a run of 10^5 people keeps 1 MB of it, where a bitmap of every value would spread
  // their 10^5 random values over 12.5 MB.
  std::vector<uint32_t> slots_;
  size_t taken_ = 0;

  bool Take(uint32_t value);  // false when it was taken already
  void Grow();
};

}  // namespace telmo
