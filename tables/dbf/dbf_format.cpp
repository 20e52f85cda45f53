#include "tables/dbf/dbf_format.h"

#include <cctype>
#include <ctime>
#include <set>

#include "platform/platform.h"
#include "tables/dbf/little_endian.h"

namespace telmo::dbf {
namespace {

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  if (!std::isupper(static_cast<unsigned char>(name[0]))) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isupper(u) || std::isdigit(u) || c == '_')) return false;
  }
  return true;
}

std::optional<std::string> WidthProblem(const FieldDef& field) {
  const std::string what = "поле " + field.name;
  switch (field.type) {
    case FieldType::kCharacter:
      if (field.length < 1 || field.length > kMaxCharacterWidth)
        return what + ": ширина " + std::to_string(field.length) + " вне 1..254";
      if (field.decimals != 0) return what + ": у символьного поля нет знаков после запятой";
      return std::nullopt;
    case FieldType::kNumeric:
      if (field.length < 1 || field.length > kMaxNumericWidth)
        return what + ": ширина " + std::to_string(field.length) + " вне 1..20";
      if (field.decimals < 0 || field.decimals > 15 ||
          (field.decimals > 0 && field.decimals > field.length - 2))
        return what + ": знаков после запятой " + std::to_string(field.decimals) +
               " не помещается в ширину " + std::to_string(field.length);
      return std::nullopt;
    case FieldType::kLogical:
      if (field.length != 1 || field.decimals != 0) return what + ": логическое поле шириной 1";
      return std::nullopt;
    case FieldType::kDate:
      if (field.length != 8 || field.decimals != 0) return what + ": поле даты шириной 8";
      return std::nullopt;
  }
  return what + ": неизвестный тип";
}

}  // namespace

std::optional<FieldType> FieldTypeFromLetter(char letter) {
  switch (letter) {
    case 'C':
      return FieldType::kCharacter;
    case 'N':
      return FieldType::kNumeric;
    case 'L':
      return FieldType::kLogical;
    case 'D':
      return FieldType::kDate;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> FieldsProblem(const std::vector<FieldDef>& fields) {
  if (fields.empty()) return "no fields";
  if (static_cast<int>(fields.size()) > kMaxFields) return "слишком много полей";
  std::set<std::string> names;
  long record_length = 1;
  for (const FieldDef& field : fields) {
    if (!ValidName(field.name)) return "недопустимое имя поля \"" + field.name + "\"";
    if (!names.insert(field.name).second) return "поле " + field.name + " повторяется";
    if (auto problem = WidthProblem(field)) return problem;
    record_length += field.length;
  }
  if (record_length > kMaxRecordLength)
    return "длина записи " + std::to_string(record_length) + " больше 65535";
  return std::nullopt;
}

TableLayout LayoutOf(std::vector<FieldDef> fields) {
  TableLayout layout;
  layout.fields = std::move(fields);
  int offset = 1;
  for (const FieldDef& field : layout.fields) {
    layout.offsets.push_back(offset);
    offset += field.length;
  }
  layout.record_length = offset;
  layout.header_length =
      kFileHeaderSize + kDescriptorSize * static_cast<int>(layout.fields.size()) + 1;
  return layout;
}

std::string EncodeDateAndCount(uint32_t record_count) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::LocalTime(now);
  std::string bytes(7, '\0');
  bytes[0] = static_cast<char>(local.tm_year % 256);
  bytes[1] = static_cast<char>(local.tm_mon + 1);
  bytes[2] = static_cast<char>(local.tm_mday);
  PutLe32(&bytes[3], record_count);
  return bytes;
}

std::string EncodeHeader(const TableLayout& layout, uint32_t record_count) {
  std::string header(static_cast<size_t>(layout.header_length), '\0');
  header[0] = static_cast<char>(kDbaseIII);
  header.replace(1, 7, EncodeDateAndCount(record_count));
  PutLe16(&header[8], layout.header_length);
  PutLe16(&header[10], layout.record_length);
  header[29] = static_cast<char>(kLanguageDriver866);
  size_t at = kFileHeaderSize;
  for (const FieldDef& field : layout.fields) {
    header.replace(at, field.name.size(), field.name);
    header[at + 11] = static_cast<char>(field.type);
    header[at + 16] = static_cast<char>(field.length & 0xFF);
    header[at + 17] = static_cast<char>(field.decimals);
    at += kDescriptorSize;
  }
  header[at] = kHeaderTerminator;
  return header;
}

int AnnouncedHeaderLength(std::string_view file_header) {
  if (file_header.size() < static_cast<size_t>(kFileHeaderSize)) return 0;
  return GetLe16(file_header.data() + 8);
}

std::optional<DecodedHeader> DecodeHeader(std::string_view header, std::string& problem) {
  if (header.size() < static_cast<size_t>(kFileHeaderSize)) {
    problem = "короче заголовка таблицы";
    return std::nullopt;
  }
  // dBASE III and its successors keep 3 in the low bits of the version byte.
  if ((static_cast<unsigned char>(header[0]) & 0x07) != kDbaseIII) {
    problem = "не таблица dBASE III (байт версии " +
              std::to_string(static_cast<unsigned char>(header[0])) + ")";
    return std::nullopt;
  }
  DecodedHeader decoded;
  decoded.record_count = GetLe32(header.data() + 4);
  const int header_length = GetLe16(header.data() + 8);
  const int record_length = GetLe16(header.data() + 10);
  if (header_length < kFileHeaderSize + kDescriptorSize + 1 ||
      static_cast<size_t>(header_length) > header.size()) {
    problem = "неверная длина заголовка " + std::to_string(header_length);
    return std::nullopt;
  }
  std::vector<FieldDef> fields;
  size_t at = kFileHeaderSize;
  while (true) {
    if (at >= static_cast<size_t>(header_length)) {
      problem = "описания полей не завершены в пределах заголовка";
      return std::nullopt;
    }
    if (header[at] == kHeaderTerminator) break;
    if (at + kDescriptorSize > static_cast<size_t>(header_length)) {
      problem = "описание поля выходит за заголовок";
      return std::nullopt;
    }
    const std::string_view descriptor = header.substr(at, kDescriptorSize);
    FieldDef field;
    const std::string_view raw_name = descriptor.substr(0, 11);
    field.name = std::string(raw_name.substr(0, raw_name.find('\0')));
    while (!field.name.empty() && field.name.back() == ' ') field.name.pop_back();
    const char type = descriptor[11];
    field.length = static_cast<unsigned char>(descriptor[16]);
    field.decimals = static_cast<unsigned char>(descriptor[17]);
    const std::optional<FieldType> field_type = FieldTypeFromLetter(type);
    if (!field_type) {
      problem = "у поля " + field.name + " неподдерживаемый тип '" + std::string(1, type) + "'";
      return std::nullopt;
    }
    field.type = *field_type;
    if (field.type == FieldType::kCharacter) {
      // Character fields wider than 255 keep the high byte of the width in the decimals byte.
      field.length += field.decimals * 256;
      field.decimals = 0;
    }
    if (field.name.empty() || field.length < 1 ||
        (field.type == FieldType::kDate && field.length != 8) ||
        (field.type == FieldType::kNumeric &&
         (field.decimals >= field.length || field.length > 255))) {
      problem =
          "описание поля " + std::to_string(fields.size() + 1) + " (" + field.name + ") неверно";
      return std::nullopt;
    }
    fields.push_back(std::move(field));
    at += kDescriptorSize;
  }
  if (fields.empty()) {
    problem = "нет полей";
    return std::nullopt;
  }
  decoded.layout = LayoutOf(std::move(fields));
  if (decoded.layout.record_length != record_length) {
    problem = "длина записи " + std::to_string(record_length) + " не совпадает с полями (" +
              std::to_string(decoded.layout.record_length) + ")";
    return std::nullopt;
  }
  decoded.layout.header_length = header_length;
  return decoded;
}

}  // namespace telmo::dbf
