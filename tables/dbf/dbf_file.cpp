#include "tables/dbf/dbf_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error.h"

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

// The writers' cache is a budget of the process's memory, whatever run or tool its tables belong
// to, so its count and bound are the process's; no file state lives here.
size_t cached_total_bytes = 0;  // of the slots all writers have taken
// What one cached record costs beyond its bytes, at most: its place's header, and its entry in the
// map of slots (8 bytes, at most half full).
constexpr size_t kCachedOverhead = 32;
size_t cache_limit = DbfFile::kCacheBytes;

}  // namespace

// Out of line, where KeptFile is complete: a constructor may have to destroy the vector of them.
TableFiles::TableFiles(platform::FileSystem& files) : files_(files) {}

TableFiles::~TableFiles() {
  try {
    Release();
  } catch (const std::exception&) {
    // Release reports failures to a caller that asks; here the files are closed all the same.
  }
  for (DbfFile* table : open_) table->owner_ = nullptr;
}

void TableFiles::RemoveFile(const std::filesystem::path& path) {
  BeforeFileUse(path, platform::FileUse::kReplaced);
  (void)files_.Remove(path);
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

void TableFiles::FlushWriters(const std::filesystem::path& path) const {
  for (DbfFile* table : open_)
    if (!table->read_only() && table->path() == path) table->Flush();
}

// Told by the workspace before the program copies, deletes or overwrites a file by name.
void TableFiles::BeforeFileUse(const std::filesystem::path& path, platform::FileUse use) {
  std::vector<KeptFile> matched;
  for (auto found = FindKept(kept_, path, false); found != kept_.end();
       found = FindKept(kept_, path, false)) {
    matched.push_back(std::move(*found));
    kept_.erase(found);
  }
  for (KeptFile& file : matched) {
    if (use == platform::FileUse::kReplaced) {
      file.file.Discard();
    } else {
      file.file.Close();  // writes the gathered records and keeps it again
    }
  }
  if (use == platform::FileUse::kRead) FlushWriters(path);
}

void DbfFile::Enlist(TableFiles& tables) {
  if (!is_open()) return;
  owner_ = &tables;
  owner_->open_.push_back(this);
}

void DbfFile::Delist() {
  if (owner_ != nullptr) std::erase(owner_->open_, this);
}

DbfFile::DbfFile(DbfFile&& other) noexcept
    : file_(std::move(other.file_)),
      layout_(std::move(other.layout_)),
      record_count_(std::exchange(other.record_count_, 0)),
      disk_count_(std::exchange(other.disk_count_, 0)),
      read_only_(other.read_only_),
      appended_(std::move(other.appended_)),
      gathered_bytes_(std::exchange(other.gathered_bytes_, 0)),
      slot_of_(std::move(other.slot_of_)),
      slot_memory_(std::move(other.slot_memory_)),
      slot_capacity_(std::exchange(other.slot_capacity_, 0)),
      slot_stride_(std::exchange(other.slot_stride_, 0)),
      slots_taken_(std::exchange(other.slots_taken_, 0)),
      free_slots_(std::move(other.free_slots_)),
      hand_(std::exchange(other.hand_, 0)),
      cached_bytes_(std::exchange(other.cached_bytes_, 0)),
      reads_back_(std::exchange(other.reads_back_, false)),
      unstamped_writes_(std::exchange(other.unstamped_writes_, false)),
      flags_(std::move(other.flags_)),
      block_(std::move(other.block_)),
      block_first_(other.block_first_),
      block_records_(std::exchange(other.block_records_, 0)),
      last_read_(std::exchange(other.last_read_, 0)),
      known_stamp_(other.known_stamp_),
      owner_(std::exchange(other.owner_, nullptr)) {
  if (owner_ != nullptr) std::replace(owner_->open_.begin(), owner_->open_.end(), &other, this);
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
    slot_of_ = std::move(other.slot_of_);
    slot_memory_ = std::move(other.slot_memory_);
    slot_capacity_ = std::exchange(other.slot_capacity_, 0);
    slot_stride_ = std::exchange(other.slot_stride_, 0);
    slots_taken_ = std::exchange(other.slots_taken_, 0);
    free_slots_ = std::move(other.free_slots_);
    hand_ = std::exchange(other.hand_, 0);
    cached_bytes_ = std::exchange(other.cached_bytes_, 0);
    reads_back_ = std::exchange(other.reads_back_, false);
    unstamped_writes_ = std::exchange(other.unstamped_writes_, false);
    block_ = std::move(other.block_);
    block_first_ = other.block_first_;
    block_records_ = std::exchange(other.block_records_, 0);
    last_read_ = std::exchange(other.last_read_, 0);
    known_stamp_ = other.known_stamp_;
    owner_ = std::exchange(other.owner_, nullptr);
    if (owner_ != nullptr) std::replace(owner_->open_.begin(), owner_->open_.end(), &other, this);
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
  DropCache();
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

DbfFile DbfFile::Open(TableFiles& files, const std::filesystem::path& path, bool read_only) {
  DbfFile table;
  auto& kept = files.kept_;
  if (const auto found = FindKept(kept, path, true); found != kept.end()) {
    KeptFile file = std::move(*found);
    kept.erase(found);
    if (file.file.read_only_ == read_only && file.trusted) return std::move(file.file);
    files.FlushWriters(path);
    if (file.file.read_only_ == read_only && file.file.file_.Stamp() == file.stamp) {
      // Unchanged as far as its size and time tell; the flags and records read before are not
      // trusted.
      std::fill(file.file.flags_.begin(), file.file.flags_.end(), '\0');
      file.file.DropCache();
      return std::move(file.file);
    }
  }

  files.FlushWriters(path);
  table.file_ = PositionedFile::Open(files.files(), path, read_only);
  table.read_only_ = read_only;
  const std::string name = table.display_name();
  const uint64_t size = table.file_.Size();

  std::string header(std::min<uint64_t>(size, kFirstReadBytes), '\0');
  header.resize(table.file_.ReadAt(0, header.data(), header.size()));
  if (header.size() < static_cast<size_t>(kFileHeaderSize))
    throw Error::Corrupt("таблица " + name + " повреждена: файл короче заголовка таблицы");
  const int header_length = AnnouncedHeaderLength(header);
  if (static_cast<uint64_t>(header_length) > size)
    throw Error::Corrupt("таблица " + name + " повреждена: файл короче своего заголовка (" +
                         std::to_string(header_length) + " байт)");
  const size_t had = header.size();
  if (static_cast<size_t>(header_length) > had) {
    header.resize(static_cast<size_t>(header_length));
    const size_t rest = header.size() - had;
    if (table.file_.ReadAt(had, header.data() + had, rest) < rest)
      throw Error::Corrupt("таблица " + name + " повреждена: файл короче своего заголовка");
  } else {
    header.resize(std::max(static_cast<size_t>(header_length), size_t{kFileHeaderSize}));
  }
  std::string problem;
  auto decoded = DecodeHeader(header, problem);
  if (!decoded) throw Error::Corrupt("таблица " + name + " повреждена: " + problem);
  table.layout_ = std::move(decoded->layout);
  table.record_count_ = table.disk_count_ = decoded->record_count;
  const uint64_t needed = static_cast<uint64_t>(table.layout_.header_length) +
                          static_cast<uint64_t>(table.record_count_) * table.layout_.record_length;
  if (size < needed)
    throw Error::Corrupt("таблица " + name + " обрезана: заголовок насчитывает записей " +
                         std::to_string(table.record_count_) + ", в файле их " +
                         std::to_string((size - table.layout_.header_length) /
                                        static_cast<uint64_t>(table.layout_.record_length)));
  table.flags_.assign(table.record_count_, '\0');
  table.known_stamp_ = table.file_.Stamp();
  table.Enlist(files);
  return table;
}

DbfFile DbfFile::Create(TableFiles& tables, const std::filesystem::path& path,
                        const TableLayout& layout) {
  tables.BeforeFileUse(path, platform::FileUse::kReplaced);
  DbfFile table;
  table.file_ = PositionedFile::Create(tables.files(), path);
  table.read_only_ = false;
  table.layout_ = layout;
  std::string bytes = EncodeHeader(layout, 0);
  bytes.push_back(kEndOfFile);
  table.file_.WriteAt(0, bytes);
  table.known_stamp_ = table.file_.Stamp();
  table.Enlist(tables);
  return table;
}

uint64_t DbfFile::OffsetOf(uint32_t recno) const {
  return static_cast<uint64_t>(layout_.header_length) +
         static_cast<uint64_t>(recno - 1) * static_cast<uint64_t>(layout_.record_length);
}

void DbfFile::RequireWritable() const {
  if (read_only_) throw Error::Usage("таблица " + display_name() + " открыта только для чтения");
}

void DbfFile::Read(uint32_t recno, char* out) {
  const auto length = static_cast<size_t>(layout_.record_length);
  if (recno < 1 || recno > record_count_)
    throw Error::Usage("table " + display_name() + ": no record " + std::to_string(recno));
  if (recno > disk_count_) {
    std::memcpy(out, appended_.data() + (recno - disk_count_ - 1) * length, length);
    reads_back_ = reads_back_ || recno < record_count_;
    return;
  }
  if (const uint32_t slot = SlotOf(recno); slot != kNoSlot) {
    HeaderOf(slot).used = true;
    std::memcpy(out, SlotBytes(slot), length);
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
      throw Error::Corrupt("таблица " + display_name() + ": не удаётся прочитать запись " +
                           std::to_string(recno));
    std::memcpy(out, block_.data(), length);
    flags_[recno - 1] = out[0];
    last_read_ = recno;
    return;
  }
  if (file_.ReadAt(OffsetOf(recno), out, length) < length)
    throw Error::Corrupt("таблица " + display_name() + ": не удаётся прочитать запись " +
                         std::to_string(recno));
  flags_[recno - 1] = out[0];
  last_read_ = recno;
  if (!read_only_) {
    // A record read on its own is likely to be read and rewritten again: a writer keeps it. One
    // that reads back other records than its last (found again by a search, not the record just
    // appended) keeps the records it appends from now on as well.
    AddCached(recno, std::string_view(out, length), /*changed=*/false);
    reads_back_ = reads_back_ || recno < record_count_;
  }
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
    throw Error::Usage("таблица " + display_name() + ": не удаётся записать запись " +
                       std::to_string(recno));
  flags_[recno - 1] = record[0];
  if (recno > disk_count_) {
    std::memcpy(appended_.data() + (recno - disk_count_ - 1) * length, record.data(), length);
    return;
  }
  const uint32_t slot = CachedSlot(recno);
  // A record written back as it was (a post without changes) changes nothing.
  if (std::memcmp(SlotBytes(slot), record.data(), length) == 0) return;
  std::memcpy(SlotBytes(slot), record.data(), length);
  HeaderOf(slot).changed = true;
  if (recno >= block_first_ && recno < block_first_ + block_records_)
    std::memcpy(block_.data() + (recno - block_first_) * length, record.data(), length);
}

size_t DbfFile::CachedBytes() {
  return cached_total_bytes;
}

size_t DbfFile::SetCacheLimit(size_t bytes) {
  return std::exchange(cache_limit, bytes);
}

uint32_t DbfFile::CachedSlot(uint32_t recno) {
  if (const uint32_t slot = SlotOf(recno); slot != kNoSlot) {
    HeaderOf(slot).used = true;
    return slot;
  }
  scratch_.resize(static_cast<size_t>(layout_.record_length));
  // A record read on its own is cached by the read; one read from the read-ahead block is not.
  // Reading a record to rewrite it is no reading back.
  const bool reads_back = reads_back_;
  Read(recno, scratch_.data());
  reads_back_ = reads_back;
  const uint32_t slot = SlotOf(recno);
  return slot != kNoSlot ? slot : AddCached(recno, scratch_, /*changed=*/false);
}

uint32_t DbfFile::AddCached(uint32_t recno, std::string_view bytes, bool changed) {
  const size_t cost = bytes.size() + kCachedOverhead;
  // A table without room frees slots of its own; one with none takes one all the same.
  if (!HasRoom(cost) && slots_taken_ > free_slots_.size()) DropUnused();
  if (!slot_memory_) {
    slot_capacity_ = cache_limit / cost + 1;
    slot_stride_ = (sizeof(SlotHeader) + bytes.size() + alignof(SlotHeader) - 1) /
                   alignof(SlotHeader) * alignof(SlotHeader);
    slot_memory_.reset(new char[slot_capacity_ * slot_stride_]);
  }
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = slots_taken_++;
    cached_bytes_ += cost;
    cached_total_bytes += cost;
  }
  HeaderOf(slot) = SlotHeader{recno, /*used=*/true, changed};
  std::memcpy(SlotBytes(slot), bytes.data(), bytes.size());
  slot_of_.Set(recno, slot);
  return slot;
}

bool DbfFile::HasRoom(size_t cost) const {
  // A slot once taken keeps its memory until the table closes, so a new one is taken only while
  // the slots of all writers stay within the bound.
  return !free_slots_.empty() || (cached_total_bytes + cost <= cache_limit &&
                                  (!slot_memory_ || slots_taken_ < slot_capacity_));
}

void DbfFile::KeepAppended() {
  const auto length = static_cast<size_t>(layout_.record_length);
  const size_t cost = length + kCachedOverhead;
  // The last record is the one most likely to be read again (a person's next statement follows
  // right after); the others only in a table that reads records back.
  const uint32_t first = reads_back_ ? disk_count_ + 1 : record_count_;
  // Only while there is room: making room would write changed records in the middle of an append.
  for (uint32_t recno = first; recno <= record_count_ && HasRoom(cost); ++recno) {
    AddCached(recno, std::string_view(appended_).substr((recno - disk_count_ - 1) * length, length),
              /*changed=*/false);
  }
}

void DbfFile::DropUnused() {
  const size_t count = std::max<size_t>(1, (slots_taken_ - free_slots_.size()) / 16);
  std::vector<uint32_t> records;
  records.reserve(count);
  // The hand takes the records not used since it last passed them and clears the mark of the
  // others, which a second round then takes; a record taken is marked used, so that the second
  // round passes over it. More than `count` records are cached, so two rounds find them.
  while (records.size() < count) {
    SlotHeader& header = HeaderOf(hand_);
    if (header.recno != 0) {
      if (!header.used) records.push_back(header.recno);
      header.used = !header.used;
    }
    hand_ = hand_ + 1 < slots_taken_ ? hand_ + 1 : 0;
  }
  std::sort(records.begin(), records.end());
  WriteChanged(records);
  for (const uint32_t recno : records) {
    const uint32_t slot = SlotOf(recno);
    HeaderOf(slot).recno = 0;
    free_slots_.push_back(slot);
    slot_of_.Erase(recno);
  }
}

void DbfFile::WriteChanged(std::vector<uint32_t>& records) {
  const auto length = static_cast<size_t>(layout_.record_length);
  std::string run;
  uint32_t run_first = 0;
  uint32_t run_next = 0;
  auto write_run = [&] {
    if (run.empty()) return;
    file_.WriteAt(OffsetOf(run_first), run);
    unstamped_writes_ = true;
    run.clear();
  };
  // Carries the piece being written on over the records from run_next up to `to` (not
  // included), if they are all cached and few enough; otherwise leaves it as it was.
  auto run_on_to = [&](uint32_t to) {
    const size_t had = run.size();
    if (had + static_cast<size_t>(to - run_next + 1) * length > kWriteBytes) return false;
    for (uint32_t between = run_next; between < to; ++between) {
      const uint32_t slot = SlotOf(between);
      if (slot == kNoSlot) {
        run.resize(had);
        return false;
      }
      run.append(SlotBytes(slot), length);
    }
    return true;
  };
  for (const uint32_t recno : records) {
    const uint32_t slot = SlotOf(recno);
    if (!HeaderOf(slot).changed) continue;
    if (run.empty() || !run_on_to(recno)) {
      write_run();
      run_first = recno;
    }
    run.append(SlotBytes(slot), length);
    run_next = recno + 1;
    HeaderOf(slot).changed = false;
  }
  write_run();
  // The read-ahead block may hold what these records were before.
  block_records_ = 0;
}

void DbfFile::WriteAllChanged() {
  std::vector<uint32_t> records;
  for (uint32_t slot = 0; slot < slots_taken_; ++slot) {
    const SlotHeader& header = HeaderOf(slot);
    if (header.recno != 0 && header.changed) records.push_back(header.recno);
  }
  if (records.empty()) return;
  std::sort(records.begin(), records.end());
  WriteChanged(records);
}

void DbfFile::DropCache() noexcept {
  cached_total_bytes -= cached_bytes_;
  cached_bytes_ = 0;
  slot_of_.Clear();
  reads_back_ = false;
  slot_memory_.reset();
  slot_capacity_ = 0;
  slot_stride_ = 0;
  slots_taken_ = 0;
  free_slots_.clear();
  hand_ = 0;
}

uint32_t DbfFile::Append(std::string_view record) {
  RequireWritable();
  if (record.size() != static_cast<size_t>(layout_.record_length))
    throw Error::Usage("таблица " + display_name() + ": запись не той длины");
  if (record_count_ == std::numeric_limits<uint32_t>::max())
    throw Error::Io("таблица " + display_name() + " заполнена до предела");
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
    WriteAllChanged();
  } catch (const Error&) {
    DropCache();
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
    DropCache();
    gathered_bytes_ = 0;
    block_records_ = 0;
    throw;
  }
  appended_.pop_back();  // the end-of-file byte
  KeepAppended();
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
  DropCache();
  Keep(/*written=*/true);
}

void DbfFile::Park() {
  if (file_.is_open()) Keep(/*written=*/false);
}

void DbfFile::Keep(bool written) {
  // A table is kept where it is listed; one whose run has ended is closed for good.
  TableFiles* keeper = owner_;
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
