// Reading text eight bytes at a time: a word loaded in memory order, and the marks of the bytes
// in it that equal a given byte, to be counted or scanned in order; and counting a byte in text.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace telmo {

static_assert(std::endian::native == std::endian::little);

// The eight bytes at `at`, the first byte lowest.
inline uint64_t Load8(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// The high bit of every byte of `word` that equals `byte`, and no other bit: exact for every
// byte, so the marks may be counted or scanned in order from the lowest.
inline uint64_t ByteMarks(uint64_t word, char byte) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
  const uint64_t x = word ^ (0x0101010101010101u * static_cast<unsigned char>(byte));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// How many marks ByteMarks set: one bit per byte at most, so a multiplication sums them into the
// top byte (no population-count instruction is assumed).
inline unsigned MarkCount(uint64_t marks) {
  return static_cast<unsigned>(((marks >> 7) * 0x0101010101010101u) >> 56);
}

// How many bytes of [begin, end) equal `byte`. Sixteen bytes are compared at a time (the
// compiler's vector type: one instruction on the x86-64 machines the program runs on); each of
// the sixteen lanes counts its own matches for up to 255 rounds before the lanes are added up.
inline size_t CountByte(const char* begin, const char* end, char byte) {
  // Unsigned lanes: a lane's count wraps only past 255, which the rounds keep it from.
  using Bytes16 = unsigned char __attribute__((vector_size(16)));
  constexpr ptrdiff_t kRounds = 255;  // a lane counts up to 255
  size_t count = 0;
  while (end - begin >= 16) {
    const char* const stop = begin + std::min<ptrdiff_t>((end - begin) / 16, kRounds) * 16;
    Bytes16 lanes = {};
    for (; begin < stop; begin += 16) {
      Bytes16 chunk;
      std::memcpy(&chunk, begin, 16);
      // A match compares as all ones (255): subtracting it adds 1 to the lane.
      lanes -= reinterpret_cast<Bytes16>(chunk == static_cast<unsigned char>(byte));
    }
    for (int i = 0; i < 16; ++i) count += lanes[i];
  }
  for (; end - begin >= 8; begin += 8) count += MarkCount(ByteMarks(Load8(begin), byte));
  for (; begin < end; ++begin) count += *begin == byte ? 1 : 0;
  return count;
}

}  // namespace telmo
