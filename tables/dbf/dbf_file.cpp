#include "tables/dbf/dbf_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "text/error.h"
#include "text/paths.h"

namespace telmo::dbf {
namespace {

constexpr size_t kReadAheadBytes = 64 * 1024;
// The first read of a table reads this much, enough for the header of any usual table.
constexpr size_t kFirstReadBytes = 4096;
constexpr size_t kMostKeptFiles = 16;

// The kept file of `path`. A reopening looks by the path as spelled (the tables of a run are
// named through one path resolution, and a miss only costs a fresh opening); a copy or deletion
// by name compares the paths' elements, so that no gathered record is missed.
std::vector<KeptFile>::iterator FindKept(std::vector<KeptFile>& kept,
                                         const std::filesystem::path& path, bool as_spelled) {
  return std::find_if(kept.begin(), kept.end(), [&](const KeptFile& file) {
    return as_spelled ? file.file.path().native() == path.native() : file.file.path() == path;
  });
}

TableFiles* innermost_table_files = nullptr;
size_t cached_page_bytes = 0;  // of all writers' pages
size_t cache_limit = DbfFile::kCacheBytes;

}  // namespace

TableFiles::TableFiles() : outer_(&Current()), session_(&FileSession::Current()) {
  outer_->Release();
  innermost_table_files = this;
  session_->AddKeeper(this);
}

TableFiles::TableFiles(ProcessTag) : outer_(nullptr), session_(&FileSession::Process()) {
  session_->AddKeeper(this);
}

TableFiles::~TableFiles() {
  try {
    Release();
  } catch (const std::exception&) {
    // Release reports failures to a caller that asks; here the files are closed all the same.
  }
  for (DbfFile* writer : writers_) writer->owner_ = nullptr;
  session_->RemoveKeeper(this);
  if (innermost_table_files == this) innermost_table_files = outer_;
}

TableFiles& TableFiles::Current() {
  if (innermost_table_files != nullptr) return *innermost_table_files;
  // Destroyed at exit, writing what its kept tables gathered; the process's file session, which
  // it is a keeper of, is never destroyed.
  static TableFiles process{ProcessTag{}};
  return process;
}

void TableFiles::Release() {
  std::vector<KeptFile> kept = std::move(kept_);
  kept_.clear();
  std::exception_ptr failure;
  for (KeptFile& file : kept) {
    try {
      file.file.Flush();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    file.file.Discard();
  }
  if (failure) std::rethrow_exception(failure);
}

void TableFiles::FlushOwnWriters(const std::filesystem::path& path) const {
  for (DbfFile* writer : writers_)
    if (writer->path() == path) writer->Flush();
}

void TableFiles::FlushWriters(const std::filesystem::path& path) const {
  for (const TableFiles* files = this; files != nullptr; files = files->outer_)
    files->FlushOwnWriters(path);
}

// Told by the path helpers before the program copies, deletes or overwrites a file by name.
void TableFiles::BeforeFileUse(const std::filesystem::path& path, FileUse use) {
  std::vector<KeptFile> matched;
  for (auto found = FindKept(kept_, path, false); found != kept_.end();
       found = FindKept(kept_, path, false)) {
    matched.push_back(std::move(*found));
    kept_.erase(found);
  }
  for (KeptFile& file : matched) {
    if (use == FileUse::kReplaced) {
      file.file.Discard();
    } else {
      file.file.Close();  // writes the gathered records and keeps it again
    }
  }
  // The session tells the TableFiles this one was made inside as well.
  if (use == FileUse::kRead) FlushOwnWriters(path);
}

void DbfFile::Enlist() {
  if (!is_open() || read_only()) return;
  owner_ = &TableFiles::Current();
  owner_->writers_.push_back(this);
}

void DbfFile::Delist() {
  if (owner_ != nullptr) std::erase(owner_->writers_, this);
}

DbfFile::DbfFile(DbfFile&& other) noexcept
    : file_(std::move(other.file_)),
      layout_(std::move(other.layout_)),
      record_count_(std::exchange(other.record_count_, 0)),
      disk_count_(std::exchange(other.disk_count_, 0)),
      read_only_(other.read_only_),
      appended_(std::move(other.appended_)),
      gathered_bytes_(std::exchange(other.gathered_bytes_, 0)),
      pages_(std::move(other.pages_)),
      lru_(std::move(other.lru_)),
      page_bytes_(std::exchange(other.page_bytes_, 0)),
      unstamped_writes_(std::exchange(other.unstamped_writes_, false)),
      flags_(std::move(other.flags_)),
      block_(std::move(other.block_)),
      block_first_(other.block_first_),
      block_records_(std::exchange(other.block_records_, 0)),
      last_read_(std::exchange(other.last_read_, 0)),
      known_stamp_(other.known_stamp_),
      owner_(std::exchange(other.owner_, nullptr)) {
  if (owner_ != nullptr)
    std::replace(owner_->writers_.begin(), owner_->writers_.end(), &other, this);
}

DbfFile& DbfFile::operator=(DbfFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    file_ = std::move(other.file_);
    layout_ = std::move(other.layout_);
    record_count_ = std::exchange(other.record_count_, 0);
    disk_count_ = std::exchange(other.disk_count_, 0);
    read_only_ = other.read_only_;
    appended_ = std::move(other.appended_);
    flags_ = std::move(other.flags_);
    gathered_bytes_ = std::exchange(other.gathered_bytes_, 0);
    pages_ = std::move(other.pages_);
    lru_ = std::move(other.lru_);
    page_bytes_ = std::exchange(other.page_bytes_, 0);
    unstamped_writes_ = std::exchange(other.unstamped_writes_, false);
    block_ = std::move(other.block_);
    block_first_ = other.block_first_;
    block_records_ = std::exchange(other.block_records_, 0);
    last_read_ = std::exchange(other.last_read_, 0);
    known_stamp_ = other.known_stamp_;
    owner_ = std::exchange(other.owner_, nullptr);
    if (owner_ != nullptr)
      std::replace(owner_->writers_.begin(), owner_->writers_.end(), &other, this);
  }
  return *this;
}

DbfFile::~DbfFile() {
  CloseQuietly();
}

void DbfFile::CloseQuietly() noexcept {
  try {
    Flush();
  } catch (const std::exception&) {
    // A destructor cannot report; Close(), Flush() and TableFiles::Release() are where callers see
    // write failures.
  }
  Discard();
}

void DbfFile::Discard() noexcept {
  appended_.clear();
  DropPages();
  gathered_bytes_ = 0;
  record_count_ = disk_count_;
  try {
    file_.Close();
  } catch (const std::exception&) {
    // Nothing is left to write; a failing close loses nothing.
  }
  Delist();
  owner_ = nullptr;
}

DbfFile DbfFile::Open(const std::filesystem::path& path, bool read_only) {
  DbfFile table;
  TableFiles& files = TableFiles::Current();
  auto& kept = files.kept_;
  if (const auto found = FindKept(kept, path, true); found != kept.end()) {
    KeptFile file = std::move(*found);
    kept.erase(found);
    if (file.file.read_only_ == read_only && file.trusted) return std::move(file.file);
    files.FlushWriters(path);
    if (file.file.read_only_ == read_only && file.file.file_.Stamp() == file.stamp) {
      // Unchanged as far as its size and time tell; the flags and pages read before are not
      // trusted.
      std::fill(file.file.flags_.begin(), file.file.flags_.end(), '\0');
      file.file.DropPages();
      return std::move(file.file);
    }
  }

  files.FlushWriters(path);
  table.file_ = PositionedFile::Open(path, read_only);
  table.read_only_ = read_only;
  const std::string name = table.display_name();
  const uint64_t size = table.file_.Size();

  std::string header(std::min<uint64_t>(size, kFirstReadBytes), '\0');
  header.resize(table.file_.ReadAt(0, header.data(), header.size()));
  if (header.size() < static_cast<size_t>(kFileHeaderSize))
    throw Error::Corrupt("table " + name + " is corrupt: shorter than a table header");
  const int header_length = AnnouncedHeaderLength(header);
  if (static_cast<uint64_t>(header_length) > size)
    throw Error::Corrupt("table " + name + " is corrupt: the file is shorter than its header (" +
                         std::to_string(header_length) + " bytes)");
  const size_t had = header.size();
  if (static_cast<size_t>(header_length) > had) {
    header.resize(static_cast<size_t>(header_length));
    const size_t rest = header.size() - had;
    if (table.file_.ReadAt(had, header.data() + had, rest) < rest)
      throw Error::Corrupt("table " + name + " is corrupt: the file is shorter than its header");
  } else {
    header.resize(std::max(static_cast<size_t>(header_length), size_t{kFileHeaderSize}));
  }
  std::string problem;
  auto decoded = DecodeHeader(header, problem);
  if (!decoded) throw Error::Corrupt("table " + name + " is corrupt: " + problem);
  table.layout_ = std::move(decoded->layout);
  table.record_count_ = table.disk_count_ = decoded->record_count;
  const uint64_t needed = static_cast<uint64_t>(table.layout_.header_length) +
                          static_cast<uint64_t>(table.record_count_) * table.layout_.record_length;
  if (size < needed)
    throw Error::Corrupt("table " + name + " is truncated: the header counts " +
                         std::to_string(table.record_count_) + " records, the file holds " +
                         std::to_string((size - table.layout_.header_length) /
                                        static_cast<uint64_t>(table.layout_.record_length)));
  table.flags_.assign(table.record_count_, '\0');
  table.known_stamp_ = table.file_.Stamp();
  table.Enlist();
  return table;
}

DbfFile DbfFile::Create(const std::filesystem::path& path, const TableLayout& layout) {
  FileSession::Current().BeforeUse(path, FileUse::kReplaced);
  DbfFile table;
  table.file_ = PositionedFile::Create(path);
  table.read_only_ = false;
  table.layout_ = layout;
  std::string bytes = EncodeHeader(layout, 0);
  bytes.push_back(kEndOfFile);
  table.file_.WriteAt(0, bytes);
  table.known_stamp_ = table.file_.Stamp();
  table.Enlist();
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
  if (recno > disk_count_) {
    std::memcpy(out, appended_.data() + (recno - disk_count_ - 1) * length, length);
    return;
  }
  if (!read_only_) {
    std::memcpy(out, CachedRecord(recno, /*change=*/false), length);
    flags_[recno - 1] = out[0];
    return;
  }
  if (recno >= block_first_ && recno < block_first_ + block_records_ && block_records_ > 0) {
    std::memcpy(out, block_.data() + (recno - block_first_) * length, length);
    flags_[recno - 1] = out[0];
    last_read_ = recno;
    return;
  }
  if (recno == last_read_ + 1 && last_read_ > 0 && length < kReadAheadBytes) {
    // Reading on from the last record: fetch a block of the following records at once.
    const uint32_t wanted = static_cast<uint32_t>(
        std::min<uint64_t>(kReadAheadBytes / length, disk_count_ - recno + 1));
    block_.resize(wanted * length);
    const size_t got = file_.ReadAt(OffsetOf(recno), block_.data(), block_.size());
    block_first_ = recno;
    block_records_ = static_cast<uint32_t>(got / length);
    if (block_records_ == 0)
      throw Error::Corrupt("table " + display_name() + ": cannot read record " +
                           std::to_string(recno));
    std::memcpy(out, block_.data(), length);
    flags_[recno - 1] = out[0];
    last_read_ = recno;
    return;
  }
  if (file_.ReadAt(OffsetOf(recno), out, length) < length)
    throw Error::Corrupt("table " + display_name() + ": cannot read record " +
                         std::to_string(recno));
  flags_[recno - 1] = out[0];
  last_read_ = recno;
}

bool DbfFile::Deleted(uint32_t recno) {
  if (recno >= 1 && recno <= record_count_ && flags_[recno - 1] != '\0')
    return flags_[recno - 1] == kDeletedFlag;
  scratch_.resize(static_cast<size_t>(layout_.record_length));
  Read(recno, scratch_.data());
  return scratch_[0] == kDeletedFlag;
}

void DbfFile::Write(uint32_t recno, std::string_view record) {
  RequireWritable();
  const auto length = static_cast<size_t>(layout_.record_length);
  if (recno < 1 || recno > record_count_ || record.size() != length)
    throw Error::Usage("table " + display_name() + ": cannot write record " +
                       std::to_string(recno));
  flags_[recno - 1] = record[0];
  if (recno > disk_count_) {
    std::memcpy(appended_.data() + (recno - disk_count_ - 1) * length, record.data(), length);
    return;
  }
  std::memcpy(CachedRecord(recno, /*change=*/true), record.data(), length);
}

size_t DbfFile::CachedBytes() {
  return cached_page_bytes;
}

size_t DbfFile::SetCacheLimit(size_t bytes) {
  return std::exchange(cache_limit, bytes);
}

char* DbfFile::CachedRecord(uint32_t recno, bool change) {
  const auto length = static_cast<size_t>(layout_.record_length);
  const auto per_page = static_cast<uint32_t>(std::max<size_t>(1, kPageBytes / length));
  const uint32_t index = (recno - 1) / per_page;
  auto found = pages_.find(index);
  if (found == pages_.end()) {
    while (!lru_.empty() && cached_page_bytes + per_page * length > cache_limit) {
      Evict(lru_.front());
    }
    Page page;
    page.first = index * per_page + 1;
    page.use = lru_.insert(lru_.end(), index);
    found = pages_.emplace(index, std::move(page)).first;
  } else {
    lru_.splice(lru_.end(), lru_, found->second.use);
  }
  Page& page = found->second;
  if (recno >= page.first + page.count) {
    // Read the page, or the part of it that appends have put on disk since it was read.
    const uint32_t last = std::min(page.first + per_page - 1, disk_count_);
    const uint32_t from = page.first + page.count;
    const size_t bytes = static_cast<size_t>(last - from + 1) * length;
    const size_t had = page.bytes.size();
    page.bytes.resize(had + bytes);
    if (file_.ReadAt(OffsetOf(from), page.bytes.data() + had, bytes) < bytes) {
      page.bytes.resize(had);
      throw Error::Corrupt("table " + display_name() + ": cannot read record " +
                           std::to_string(recno));
    }
    page.count = last - page.first + 1;
    page_bytes_ += bytes;
    cached_page_bytes += bytes;
  }
  page.changed = page.changed || change;
  return page.bytes.data() + static_cast<size_t>(recno - page.first) * length;
}

void DbfFile::Evict(uint32_t index) {
  const auto found = pages_.find(index);
  Page& page = found->second;
  if (page.changed) {
    file_.WriteAt(OffsetOf(page.first), page.bytes);
    unstamped_writes_ = true;
  }
  lru_.erase(page.use);
  page_bytes_ -= page.bytes.size();
  cached_page_bytes -= page.bytes.size();
  pages_.erase(found);
}

void DbfFile::WritePages() {
  std::vector<Page*> changed;
  for (auto& [index, page] : pages_) {
    if (page.changed) changed.push_back(&page);
  }
  std::sort(changed.begin(), changed.end(),
            [](const Page* a, const Page* b) { return a->first < b->first; });
  for (Page* page : changed) {
    file_.WriteAt(OffsetOf(page->first), page->bytes);
    page->changed = false;
    unstamped_writes_ = true;
  }
}

void DbfFile::DropPages() noexcept {
  cached_page_bytes -= page_bytes_;
  page_bytes_ = 0;
  pages_.clear();
  lru_.clear();
}

uint32_t DbfFile::Append(std::string_view record) {
  RequireWritable();
  if (record.size() != static_cast<size_t>(layout_.record_length))
    throw Error::Usage("table " + display_name() + ": record of the wrong length");
  if (record_count_ == std::numeric_limits<uint32_t>::max())
    throw Error::Io("table " + display_name() + " is full");
  appended_.append(record);
  flags_.push_back(record[0]);
  gathered_bytes_ += record.size();
  ++record_count_;
  const uint32_t recno = record_count_;
  FlushIfFull();
  return recno;
}

void DbfFile::FlushIfFull() {
  if (gathered_bytes_ >= kGatherBytes) WriteAppended();
}

void DbfFile::Flush() {
  if (!file_.is_open()) return;
  try {
    WritePages();
  } catch (const Error&) {
    DropPages();
    throw;
  }
  WriteAppended();
  if (unstamped_writes_) {
    known_stamp_ = file_.Stamp();
    unstamped_writes_ = false;
  }
}

void DbfFile::WriteAppended() {
  if (gathered_bytes_ == 0 || !file_.is_open()) return;
  const uint64_t end = OffsetOf(disk_count_ + 1);
  try {
    appended_.push_back(kEndOfFile);
    file_.WriteAt(end, appended_);
    file_.WriteAt(1, EncodeDateAndCount(record_count_));
  } catch (const Error&) {
    // Take back what was appended, so that no reader finds a record the header does not count.
    try {
      file_.Truncate(end);
      file_.WriteAt(end, std::string(1, kEndOfFile));
    } catch (const Error&) {
      // The first failure is the one to report.
    }
    record_count_ = disk_count_;
    flags_.resize(disk_count_);
    appended_.clear();
    DropPages();
    gathered_bytes_ = 0;
    block_records_ = 0;
    throw;
  }
  disk_count_ = record_count_;
  appended_.clear();
  gathered_bytes_ = 0;
  known_stamp_ = file_.Stamp();
  unstamped_writes_ = false;
}

void DbfFile::Close() {
  if (!file_.is_open()) return;
  try {
    Flush();
  } catch (const Error&) {
    Discard();
    throw;
  }
  // A closed table holds no memory of the cache.
  DropPages();
  Keep(/*written=*/true);
}

void DbfFile::Park() {
  if (file_.is_open()) Keep(/*written=*/false);
}

void DbfFile::Keep(bool written) {
  // A writer is kept where it is listed; one whose run has ended is closed for good.
  TableFiles* keeper = read_only_ ? &TableFiles::Current() : owner_;
  if (keeper == nullptr) {
    Flush();
    Discard();
    return;
  }
  block_.clear();
  block_records_ = 0;
  last_read_ = 0;
  KeptFile kept{std::move(*this), !written, {}};
  if (written) kept.stamp = kept.file.known_stamp_;
  auto& all = keeper->kept_;
  // Another table of this path closed before: it is written and closed for good.
  for (auto found = FindKept(all, kept.file.path(), true); found != all.end();
       found = FindKept(all, kept.file.path(), true)) {
    KeptFile other = std::move(*found);
    all.erase(found);
    other.file.Flush();
    other.file.Discard();
  }
  std::optional<KeptFile> evicted;
  if (all.size() >= kMostKeptFiles) {
    evicted.emplace(std::move(all.front()));
    all.erase(all.begin());
  }
  all.push_back(std::move(kept));
  if (evicted) {
    evicted->file.Flush();
    evicted->file.Discard();
  }
}

}  // namespace telmo::dbf
