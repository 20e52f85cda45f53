#include "tables/dbf/dbf_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "text/error.h"

namespace telmo::dbf {
namespace {

constexpr size_t kReadAheadBytes = 64 * 1024;

}  // namespace

DbfFile DbfFile::Open(const std::filesystem::path& path, bool read_only) {
  DbfFile table;
  table.file_ = PosixFile::Open(path, read_only);
  table.read_only_ = read_only;
  const std::string name = table.display_name();
  const uint64_t size = table.file_.Size();

  std::string header(kFileHeaderSize, '\0');
  if (table.file_.ReadAt(0, header.data(), header.size()) < header.size())
    throw Error::Corrupt("table " + name + " is corrupt: shorter than a table header");
  const int header_length = AnnouncedHeaderLength(header);
  if (static_cast<uint64_t>(header_length) > size)
    throw Error::Corrupt("table " + name + " is corrupt: the file is shorter than its header (" +
                         std::to_string(header_length) + " bytes)");
  if (header_length > kFileHeaderSize) {
    header.resize(static_cast<size_t>(header_length));
    const size_t rest = header.size() - kFileHeaderSize;
    if (table.file_.ReadAt(kFileHeaderSize, header.data() + kFileHeaderSize, rest) < rest)
      throw Error::Corrupt("table " + name + " is corrupt: the file is shorter than its header");
  }
  std::string problem;
  auto decoded = DecodeHeader(header, problem);
  if (!decoded) throw Error::Corrupt("table " + name + " is corrupt: " + problem);
  table.layout_ = std::move(decoded->layout);
  table.record_count_ = decoded->record_count;
  const uint64_t needed = static_cast<uint64_t>(table.layout_.header_length) +
                          static_cast<uint64_t>(table.record_count_) * table.layout_.record_length;
  if (size < needed)
    throw Error::Corrupt("table " + name + " is truncated: the header counts " +
                         std::to_string(table.record_count_) + " records, the file holds " +
                         std::to_string((size - table.layout_.header_length) /
                                        static_cast<uint64_t>(table.layout_.record_length)));
  return table;
}

DbfFile DbfFile::Create(const std::filesystem::path& path, const TableLayout& layout) {
  DbfFile table;
  table.file_ = PosixFile::Create(path);
  table.read_only_ = false;
  table.layout_ = layout;
  table.record_count_ = 0;
  std::string bytes = EncodeHeader(layout, 0);
  bytes.push_back(kEndOfFile);
  table.file_.WriteAt(0, bytes);
  return table;
}

uint64_t DbfFile::OffsetOf(uint32_t recno) const {
  return static_cast<uint64_t>(layout_.header_length) +
         static_cast<uint64_t>(recno - 1) * static_cast<uint64_t>(layout_.record_length);
}

void DbfFile::RequireWritable() const {
  if (read_only_) throw Error::Usage("table " + display_name() + " is open read-only");
}

void DbfFile::Read(uint32_t recno, char* out) {
  const auto length = static_cast<size_t>(layout_.record_length);
  if (recno < 1 || recno > record_count_)
    throw Error::Usage("table " + display_name() + ": no record " + std::to_string(recno));
  if (recno >= block_first_ && recno < block_first_ + block_records_ && block_records_ > 0) {
    std::memcpy(out, block_.data() + (recno - block_first_) * length, length);
    last_read_ = recno;
    return;
  }
  if (recno == last_read_ + 1 && length < kReadAheadBytes) {
    // Reading on from the last record: fetch a block of the following records at once.
    const uint32_t wanted = static_cast<uint32_t>(
        std::min<uint64_t>(kReadAheadBytes / length, record_count_ - recno + 1));
    block_.resize(wanted * length);
    const size_t got = file_.ReadAt(OffsetOf(recno), block_.data(), block_.size());
    block_first_ = recno;
    block_records_ = static_cast<uint32_t>(got / length);
    if (block_records_ == 0)
      throw Error::Corrupt("table " + display_name() + ": cannot read record " +
                           std::to_string(recno));
    std::memcpy(out, block_.data(), length);
    last_read_ = recno;
    return;
  }
  if (file_.ReadAt(OffsetOf(recno), out, length) < length)
    throw Error::Corrupt("table " + display_name() + ": cannot read record " +
                         std::to_string(recno));
  last_read_ = recno;
}

void DbfFile::Write(uint32_t recno, std::string_view record) {
  RequireWritable();
  if (recno < 1 || recno > record_count_ ||
      record.size() != static_cast<size_t>(layout_.record_length))
    throw Error::Usage("table " + display_name() + ": cannot write record " +
                       std::to_string(recno));
  block_records_ = 0;
  file_.WriteAt(OffsetOf(recno), record);
}

uint32_t DbfFile::Append(std::string_view record) {
  RequireWritable();
  if (record.size() != static_cast<size_t>(layout_.record_length))
    throw Error::Usage("table " + display_name() + ": record of the wrong length");
  if (record_count_ == std::numeric_limits<uint32_t>::max())
    throw Error::Io("table " + display_name() + " is full");
  block_records_ = 0;
  const uint32_t recno = record_count_ + 1;
  append_buffer_.assign(record);
  append_buffer_.push_back(kEndOfFile);
  const uint64_t end = OffsetOf(recno);
  try {
    file_.WriteAt(end, append_buffer_);
    file_.WriteAt(1, EncodeDateAndCount(recno));
  } catch (const Error&) {
    // A post that fails (a full disk, a size limit) takes back what it wrote, so that no reader
    // finds a record the header does not count.
    try {
      file_.Truncate(end);
      file_.WriteAt(end, std::string(1, kEndOfFile));
    } catch (const Error&) {
      // The first failure is the one to report.
    }
    throw;
  }
  record_count_ = recno;
  return recno;
}

void DbfFile::Close() {
  block_.clear();
  block_records_ = 0;
  file_.Close();
}

}  // namespace telmo::dbf
