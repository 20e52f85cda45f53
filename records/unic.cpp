#include "records/unic.h"

#include <charconv>

namespace telmo {

UnicSource::UnicSource(std::mt19937& random) : random_(random) {}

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
        std::to_string(value) == digits)
      taken_.insert(value);
  }
  table.GoTop();  // where a table opens
}

std::string UnicSource::Draw() {
  uint32_t value = distribution_(random_);
  while (!taken_.insert(value).second) value = distribution_(random_);
  return std::to_string(value);
}

}  // namespace telmo
