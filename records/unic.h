// The UNIC values of new persons: the link between all records written for one person.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>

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
  // One bit per value below 99999999: 12.5 MB, zeroed by the system as its pages are first
  // touched, so only the pages of values seen cost anything.
  struct Free {
    void operator()(uint64_t* words) const { std::free(words); }
  };
  std::unique_ptr<uint64_t[], Free> taken_;

  bool Take(uint32_t value);  // false when it was taken already
};

}  // namespace telmo
