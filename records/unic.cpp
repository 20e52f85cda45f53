#include "records/unic.h"

#include <charconv>
#include <new>

namespace telmo {

UnicSource::UnicSource(std::mt19937& random)
    : random_(random),
      taken_(static_cast<uint64_t*>(std::calloc(99999999 / 64 + 1, sizeof(uint64_t)))) {
  if (!taken_) throw std::bad_alloc();
}

bool UnicSource::Take(uint32_t value) {
  uint64_t& word = taken_[value / 64];
  const uint64_t bit = uint64_t{1} << (value % 64);
  if ((word & bit) != 0) return false;
  word |= bit;
  return true;
}

void UnicSource::TakeValuesOf(dbf::Table& table) {
  for (table.GoTop(); !table.Eof(); table.Next()) {
    const std::string text = table.GetText("UNIC");
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) continue;
    const std::string_view digits = std::string_view(text).substr(begin);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Only a value written as Draw writes it can equal a drawn one.
    if (error == std::errc() && end == digits.data() + digits.size() &&
        std::to_string(value) == digits && value <= 99999998)
      Take(value);
  }
  table.GoTop();  // where a table opens
}

std::string UnicSource::Draw() {
  uint32_t value = distribution_(random_);
  while (!Take(value)) value = distribution_(random_);
  return std::to_string(value);
}

}  // namespace telmo
