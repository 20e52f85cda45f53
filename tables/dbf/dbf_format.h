// The dBASE III table layout: a 32-byte file header (version 0x03, last-update date, record
// count, header length, record length, language driver), one 32-byte descriptor per field, the
// terminator 0x0D; then the records, each a deleted-flag byte (' ' or '*') and the fields' bytes
// in field order; then the end-of-file byte 0x1A. Numbers are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dbf/table.h"

namespace telmo::dbf {

inline constexpr unsigned char kDbaseIII = 0x03;
inline constexpr unsigned char kLanguageDriver866 = 0x65;
inline constexpr char kHeaderTerminator = 0x0D;
inline constexpr char kEndOfFile = 0x1A;
inline constexpr char kDeletedFlag = '*';
inline constexpr char kLiveFlag = ' ';
inline constexpr int kFileHeaderSize = 32;
inline constexpr int kDescriptorSize = 32;
inline constexpr int kMaxRecordLength = 65535;
inline constexpr int kMaxFields = (65535 - kFileHeaderSize - 1) / kDescriptorSize;
inline constexpr int kMaxCharacterWidth = 254;
inline constexpr int kMaxNumericWidth = 20;

// The structure of an open table: its fields, where each lies in a record, and the sizes.
struct TableLayout {
  std::vector<FieldDef> fields;
  std::vector<int> offsets;  // byte offset of each field within a record (the flag is byte 0)
  int header_length = 0;
  int record_length = 0;
};

// The field type a type letter names (C, N, L or D, as written in a header or a structure
// file), or nullopt for any other letter.
std::optional<FieldType> FieldTypeFromLetter(char letter);

// Why `fields` cannot make a table (the reason names the field), or nullopt when they can:
// names of 1..10 letters, digits and '_' starting with a letter, no duplicates; C 1..254 wide;
// N 1..20 wide with decimals 0..15 leaving room for the point; L 1 wide; D 8 wide; a record of
// at most 65535 bytes.
std::optional<std::string> FieldsProblem(const std::vector<FieldDef>& fields);

// The layout of a table with these (valid) fields.
TableLayout LayoutOf(std::vector<FieldDef> fields);

// The header bytes (file header, descriptors, terminator) for `layout` and `record_count`,
// stamped with today's date.
std::string EncodeHeader(const TableLayout& layout, uint32_t record_count);

// Bytes 1..7 of the file header: today's date and the record count.
std::string EncodeDateAndCount(uint32_t record_count);

// Reads the structure out of the header bytes `header` (at least the 32-byte file header).
// Returns nullopt with `problem` set when the header is not a valid dBASE III header.
struct DecodedHeader {
  TableLayout layout;
  uint32_t record_count = 0;
};
std::optional<DecodedHeader> DecodeHeader(std::string_view header, std::string& problem);

// The header length the first 32 bytes announce (0 when they are too short).
int AnnouncedHeaderLength(std::string_view file_header);

}  // namespace telmo::dbf
