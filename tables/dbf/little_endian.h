// The little-endian integers of DBF headers and NTX pages, read from and written to raw bytes.
#pragma once

#include <cstdint>

namespace telmo::dbf {

inline uint16_t GetLe16(const char* at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1])
                                                                       << 8);
}

inline uint32_t GetLe32(const char* at) {
  return static_cast<uint32_t>(GetLe16(at)) | static_cast<uint32_t>(GetLe16(at + 2)) << 16;
}

// Writes the low 16 bits of `value`.
inline void PutLe16(char* at, uint32_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void PutLe32(char* at, uint32_t value) {
  PutLe16(at, value & 0xFFFF);
  PutLe16(at + 2, value >> 16);
}

}  // namespace telmo::dbf
