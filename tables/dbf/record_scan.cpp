#include "tables/dbf/record_scan.h"

#include <algorithm>

#include "platform/error.h"
#include "text/text_utils.h"

namespace telmo::dbf {
namespace {

constexpr size_t kPieceBytes = size_t{1} << 20;

}  // namespace

RecordScan::RecordScan(platform::FileSystem& files, const std::filesystem::path& dbf_path)
    : file_(PositionedFile::Open(files, dbf_path, /*read_only=*/true)) {
  std::string header(kFileHeaderSize, '\0');
  header.resize(file_.ReadAt(0, header.data(), header.size()));
  const int header_length = AnnouncedHeaderLength(header);
  if (header_length > kFileHeaderSize) {
    header.resize(static_cast<size_t>(header_length));
    header.resize(file_.ReadAt(0, header.data(), header.size()));
  }
  std::string problem;
  auto decoded = DecodeHeader(header, problem);
  if (!decoded) throw Error::Corrupt("таблица " + file_.display_name() + " повреждена: " + problem);
  layout_ = std::move(decoded->layout);
  record_count_ = decoded->record_count;
  const uint64_t size = file_.Size();
  const uint64_t needed = static_cast<uint64_t>(layout_.header_length) +
                          uint64_t{record_count_} * static_cast<uint64_t>(layout_.record_length);
  if (size < needed) throw Error::Corrupt("таблица " + file_.display_name() + " обрезана");
}

int RecordScan::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < layout_.fields.size(); ++i)
    if (layout_.fields[i].name == name) return static_cast<int>(i);
  return -1;
}

bool RecordScan::Next() {
  const size_t length = static_cast<size_t>(layout_.record_length);
  for (;;) {
    if (at_ + length < in_hand_) {
      at_ += length;
    } else {
      if (next_ >= record_count_) return false;
      const uint32_t records = std::min<uint32_t>(
          record_count_ - next_, static_cast<uint32_t>(std::max<size_t>(kPieceBytes / length, 1)));
      buffer_.resize(records * length);
      const uint64_t offset = static_cast<uint64_t>(layout_.header_length) + next_ * uint64_t{length};
      in_hand_ = file_.ReadAt(offset, buffer_.data(), buffer_.size()) / length * length;
      if (in_hand_ == 0) throw Error::Corrupt("таблица " + file_.display_name() + " обрезана");
      records_ = buffer_.data();
      next_ += static_cast<uint32_t>(in_hand_ / length);
      at_ = 0;
    }
    if (records_[at_] != kDeletedFlag) return true;
  }
}

std::string_view RecordScan::Bytes(int field) const {
  const size_t index = static_cast<size_t>(field);
  return std::string_view(records_ + at_ + static_cast<size_t>(layout_.offsets[index]),
                          static_cast<size_t>(layout_.fields[index].length));
}

std::string_view RecordScan::Text(int field) const {
  std::string_view text = Bytes(field);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

Amount RecordScan::AmountOf(int field) const {
  // The engine writes a number right-aligned with the field's decimals, and a blank field for
  // none: read back from the point, with the general reading for any other form.
  const size_t index = static_cast<size_t>(field);
  const char* const begin = records_ + at_ + static_cast<size_t>(layout_.offsets[index]);
  const int width = layout_.fields[index].length;
  const int decimals = layout_.fields[index].decimals;
  const char* const end = begin + width;
  const char* const point = end - (decimals > 0 ? decimals + 1 : 0);
  if (end[-1] != ' ' && decimals <= 4 && (decimals == 0 || *point == '.')) {
    static constexpr int64_t kPowers[] = {1, 10, 100, 1000, 10000};
    int64_t fraction = 0;
    bool digits = true;
    for (const char* at = point + 1; at < end; ++at) {
      digits = digits && IsDigit(*at);
      fraction = fraction * 10 + (*at - '0');
    }
    int64_t whole = 0, unit = 1;
    const char* at = point;
    // At most 15 digits, so that the amount stays within its range.
    for (; at > begin && IsDigit(at[-1]) && unit <= 100'000'000'000'000; --at) {
      whole += (at[-1] - '0') * unit;
      unit *= 10;
    }
    const bool negative = at > begin && at[-1] == '-';
    if (negative) --at;
    while (at > begin && at[-1] == ' ') --at;
    if (digits && at == begin && (unit > 1 || decimals > 0)) {
      const int64_t units = whole * Amount::kScale + fraction * kPowers[4 - decimals];
      return Amount{negative ? -units : units};
    }
  }
  const std::string_view bytes(begin, static_cast<size_t>(width));
  static const std::string kBlanks(kMaxCharacterWidth, ' ');
  if (bytes == std::string_view(kBlanks).substr(0, bytes.size())) return Amount{};
  return ParseAmount(Text(field)).value_or(Amount{});
}

bool RecordScan::IsTrue(int field) const {
  const char value = Bytes(field).front();
  return value == 'T' || value == 't' || value == 'Y' || value == 'y';
}

}  // namespace telmo::dbf
