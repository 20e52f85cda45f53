// Which place of a table's cache holds a record: a map from record numbers to slot numbers whose
// memory follows the records cached, not the size of the table. Open addressing with linear
// probing, at most half full, and removal by moving the following entries back (no markers of
// removed entries), so a table that caches and drops records for a whole run never fills it up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace telmo::dbf {

class RecordSlots {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  RecordSlots() = default;
  RecordSlots(RecordSlots&& other) noexcept
      : entries_(std::move(other.entries_)),
        count_(std::exchange(other.count_, 0)),
        shift_(std::exchange(other.shift_, 64)) {}
  RecordSlots& operator=(RecordSlots&& other) noexcept {
    entries_ = std::move(other.entries_);
    count_ = std::exchange(other.count_, 0);
    shift_ = std::exchange(other.shift_, 64);
    return *this;
  }

  // The slot of record `recno` (1 or more), or kNone.
  uint32_t Find(uint32_t recno) const {
    if (count_ == 0) return kNone;
    for (size_t at = Home(recno);; at = Next(at)) {
      const uint64_t entry = entries_[at];
      if (entry == 0) return kNone;
      if (RecordOf(entry) == recno) return SlotOf(entry);
    }
  }

  // Sets the slot of record `recno` (1 or more), adding or replacing its entry.
  void Set(uint32_t recno, uint32_t slot) {
    if ((count_ + 1) * 2 > entries_.size()) Grow();
    size_t at = Home(recno);
    while (entries_[at] != 0 && RecordOf(entries_[at]) != recno) at = Next(at);
    if (entries_[at] == 0) ++count_;
    entries_[at] = (static_cast<uint64_t>(recno) << 32) | slot;
  }

  // Removes the entry of record `recno`, if there is one.
  void Erase(uint32_t recno) {
    if (count_ == 0) return;
    size_t hole = Home(recno);
    while (entries_[hole] != 0 && RecordOf(entries_[hole]) != recno) hole = Next(hole);
    if (entries_[hole] == 0) return;
    // Each entry after the hole, up to the first empty place, moves into the hole unless its own
    // home lies cyclically after the hole and up to where it stands.
    for (size_t at = Next(hole); entries_[at] != 0; at = Next(at)) {
      const size_t home = Home(RecordOf(entries_[at]));
      const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
      if (!stays) {
        entries_[hole] = entries_[at];
        hole = at;
      }
    }
    entries_[hole] = 0;
    --count_;
  }

  size_t size() const { return count_; }
  // Forgets every entry and gives back the memory.
  void Clear() {
    entries_.clear();
    entries_.shrink_to_fit();
    count_ = 0;
    shift_ = 64;
  }

 private:
  static uint32_t RecordOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }
  static uint32_t SlotOf(uint64_t entry) { return static_cast<uint32_t>(entry); }
  // Multiplicative hashing: neighbouring record numbers land far apart.
  size_t Home(uint32_t recno) const {
    return static_cast<size_t>((recno * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  size_t Next(size_t at) const { return (at + 1) & (entries_.size() - 1); }
  void Grow() {
    std::vector<uint64_t> old = std::move(entries_);
    const size_t size = old.empty() ? 16 : old.size() * 2;
    entries_.assign(size, 0);
    shift_ = 64;
    for (size_t bits = size; bits > 1; bits >>= 1) --shift_;
    count_ = 0;
    for (const uint64_t entry : old) {
      if (entry != 0) Set(RecordOf(entry), SlotOf(entry));
    }
  }

  // Record number in the high half, slot in the low half; 0 is an empty place (no record 0).
  std::vector<uint64_t> entries_;
  size_t count_ = 0;
  int shift_ = 64;  // 64 less the bits of the number of places
};

}  // namespace telmo::dbf
