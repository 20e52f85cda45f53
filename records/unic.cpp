#include "records/unic.h"

#include <bit>
#include <charconv>

namespace telmo {

namespace {

// The slot where the search for `stored` starts in a table of 2^`bits` slots: the high bits of
// a multiplicative hash, so that neighbouring values (a table's own numbering) spread out.
size_t HomeSlot(uint32_t stored, int bits) {
  return static_cast<size_t>((stored * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

int SlotBits(size_t slots) {
  return std::countr_zero(slots);
}

}  // namespace

UnicSource::UnicSource(std::mt19937& random) : random_(random), slots_(size_t{1} << 10) {}

bool UnicSource::Take(uint32_t value) {
  if ((taken_ + 1) * 2 > slots_.size()) Grow();
  const uint32_t stored = value + 1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = HomeSlot(stored, SlotBits(slots_.size()));; i = (i + 1) & mask) {
    if (slots_[i] == stored) return false;
    if (slots_[i] == 0) {
      slots_[i] = stored;
      ++taken_;
      return true;
    }
  }
}

void UnicSource::Grow() {
  std::vector<uint32_t> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  const int bits = SlotBits(slots_.size());
  for (const uint32_t stored : old) {
    if (stored == 0) continue;
    size_t i = HomeSlot(stored, bits);
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = stored;
  }
}

void UnicSource::TakeValuesOf(dbf::Table& table) {
  int unic = -1;  // the field's number, looked up at the first record
  for (table.GoTop(); !table.Eof(); table.Next()) {
    if (unic < 0) unic = table.FieldIndex("UNIC");
    const std::string text = table.GetText(unic);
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
