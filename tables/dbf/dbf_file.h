// One dBASE III table file: its structure, and records read and written by number.
//
// Writes are gathered: appended records are kept in memory and written in a few large pieces once
// they reach kGatherBytes, and whenever the table is flushed or closed. A writer reads and
// rewrites the records already on disk through a cache of records: a record read or rewritten
// stays in memory, so a person found again and updated costs no system call while the record is
// cached. A writer that reads back records it appended before (a search finding a person again)
// also keeps the records it appends from then on, while the cache has room. A record written back
// unchanged is not written. The caches of all writers of the process together take at most
// kCacheBytes of memory (a place taken for a record is kept until its table closes); a writer that
// needs room drops a sixteenth of its own records at a time, those not used for longest as a
// clock tells them (a record used since the clock's hand last passed it gets another round), and
// reuses their places. Changed records are written in file order in pieces of up to kWriteBytes, a
// piece running on over the unchanged records cached between two changed ones, so a table rewritten
// all over costs a few large writes. The changed records are also written when the table is flushed
// or closed; a closed table caches nothing. The appended records and the end-of-file byte go to the
// file first and the header's record count after them, so the count on disk only ever counts
// records that are fully on disk: a process killed at any moment leaves a file that is readable
// with exactly the records its header counts. The records posted since the last write (at most
// kGatherBytes of them) are the ones a kill loses. A write that fails takes back what it appended,
// leaving the file ending with the records its header counts and the end-of-file byte; the gathered
// records are lost and the error is thrown. Reading a record sees what is gathered; opening the
// file again in this process, or copying it by name, first writes what every writer of it gathered.
// Sequential reads go through a read-ahead block.
//
// A closed table keeps its file handle for a cheap reopening: opening the same path again (with
// the same read-only flag, in the same TableFiles) takes it back without reading the header. Close
// writes what is gathered first, and the reopening checks that the file's size and modification
// time are still those it had when the handle last read its header or wrote it. Park does not
// write: the table is kept with its gathered records, which reach the file when it is reopened
// and closed, when the kept tables are released, when the program copies or deletes the file by
// name (the run's workspace tells its TableFiles, BeforeFileUse), when more than 16 tables are
// kept, or when the TableFiles that keeps them ends. Creating a table forgets what is kept of its
// path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "tables/dbf/dbf_format.h"
#include "tables/dbf/file_io.h"
#include "tables/dbf/record_slots.h"
#include "tables/dbf/value_changes.h"

namespace telmo::dbf {

class DbfFile;
struct KeptFile;

// The table files of one run: the file system they are reached through, the closed tables kept
// for reopening, and every table open for writing, so that whatever a writer gathered is written
// before the file is opened again or copied. A run makes one for its length (as part of its
// workspace, tables/workspace.h) and passes it to every table it opens; the tables it keeps are
// written and closed when it ends. Tools and tests make their own. The one who copies, deletes or
// overwrites a file by name tells it first (BeforeFileUse).
class TableFiles : public platform::FileKeeper {
 public:
  // Tables reached through `files`, which must outlive this.
  explicit TableFiles(platform::FileSystem& files);
  TableFiles(const TableFiles&) = delete;
  TableFiles& operator=(const TableFiles&) = delete;
  // Writes and closes the kept tables (a failure is lost here: Release reports it). Tables
  // opened under this one and still open go on; when they close, they are closed for good.
  virtual ~TableFiles();

  platform::FileSystem& files() const { return files_; }
  // Removes a file, ignoring failures, after letting go of what is kept of it. A workspace also
  // forgets what the name resolved to.
  virtual void RemoveFile(const std::filesystem::path& path);

  // Writes and closes every kept table. Throws the first failure after closing them all.
  void Release();
  // Tables opened for writing in this one report their changed values to `sink` (null: to
  // none). `sink` must remain live while such a table is open.
  void SetValueChangeSink(ValueChangeSink* sink) { sink_ = sink; }
  ValueChangeSink* value_change_sink() const { return sink_; }
  void BeforeFileUse(const std::filesystem::path& path, platform::FileUse use) override;

 private:
  friend class DbfFile;

  // Writes what every writer of `path` gathered.
  void FlushWriters(const std::filesystem::path& path) const;

  platform::FileSystem& files_;
  // The tables open in this one, readers and writers, kept ones included.
  std::vector<DbfFile*> open_;
  std::vector<KeptFile> kept_;
  ValueChangeSink* sink_ = nullptr;
};

class DbfFile {
 public:
  // Bytes of gathered records that make the next post write them.
  static constexpr size_t kGatherBytes = 64 * 1024;
  // The memory the caches of all writers of the process take together, each record's place
  // counted with what keeps track of it.
  static constexpr size_t kCacheBytes = 64 * 1024 * 1024;
  // The most bytes one write of changed records carries.
  static constexpr size_t kWriteBytes = 1024 * 1024;
  // The memory the writers' caches take now, the places of records dropped included.
  static size_t CachedBytes();
  // Sets the bound of the cache instead of kCacheBytes (tests set a small one); returns the old
  // one.
  static size_t SetCacheLimit(size_t bytes);

  DbfFile() = default;
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;
  DbfFile(DbfFile&& other) noexcept;
  // Writes what is gathered and closes this file first, as the destructor does.
  DbfFile& operator=(DbfFile&& other) noexcept;
  // Writes what is gathered and closes the handle; a failure is lost here (Close, Flush and
  // TableFiles::Release report it).
  ~DbfFile();

  // Opens and validates the table; throws Error naming the file when it is missing, unreadable,
  // not a dBASE III table, or shorter than its header and records.
  static DbfFile Open(TableFiles& tables, const std::filesystem::path& path, bool read_only);
  // Writes an empty table with `layout` (replacing an existing file) and leaves it open.
  static DbfFile Create(TableFiles& tables, const std::filesystem::path& path,
                        const TableLayout& layout);
  bool is_open() const { return file_.is_open(); }
  const TableLayout& layout() const { return layout_; }
  uint32_t record_count() const { return record_count_; }  // gathered ones included
  bool read_only() const { return read_only_; }
  const std::filesystem::path& path() const { return file_.path(); }
  std::string display_name() const { return file_.display_name(); }

  // Reads record `recno` (1..record_count) into `out` (record_length bytes).
  void Read(uint32_t recno, char* out);
  // Whether record `recno` (1..record_count) carries the deleted flag; reads the record only when
  // its flag was not seen yet.
  bool Deleted(uint32_t recno);
  // Rewrites record `recno` (1..record_count) with `record` (record_length bytes).
  void Write(uint32_t recno, std::string_view record);
  // Adds `record` as a new last record and returns its number.
  uint32_t Append(std::string_view record);
  // Writes the changed records, the gathered ones and then the header's record count.
  void Flush();
  // Forgets the read-ahead block, so the next read sees what is in the file now.
  void DropReadAhead() { block_records_ = 0; }
  // Flushes and closes, keeping the handle for a reopening; the cached records are dropped.
  void Close();
  // Closes without writing, keeping the handle and the gathered records for a reopening.
  void Park();

 private:
  friend class TableFiles;

  // A place of the cache holding one record: at the slot's number times slot_stride_ in
  // slot_memory_, this header and then the record's bytes, so that reaching a record and marking
  // it used touch the same memory. Each cached record costs its place and its entry in slot_of_.
  static constexpr uint32_t kNoSlot = RecordSlots::kNone;
  struct SlotHeader {
    uint32_t recno;  // 0: the place is free
    bool used;       // read or written since the clock's hand last passed
    bool changed;    // to be written
  };

  uint64_t OffsetOf(uint32_t recno) const;
  void RequireWritable() const;
  void FlushIfFull();
  // Writes the gathered appends and then the header's record count.
  void WriteAppended();
  // The slot of record `recno` (1..disk_count_) in the cache, reading the record when it is not
  // there. REQUIRES: a writer.
  uint32_t CachedSlot(uint32_t recno);
  // Adds record `recno` with `bytes` to the cache, making room first; returns its slot.
  uint32_t AddCached(uint32_t recno, std::string_view bytes, bool changed);
  // The slot of record `recno` if it is cached, else kNoSlot.
  uint32_t SlotOf(uint32_t recno) const { return slot_of_.Find(recno); }
  // Whether a record of `cost` bytes can be cached without dropping any.
  bool HasRoom(size_t cost) const;
  // Keeps the records just appended, disk_count_ + 1 .. record_count_, while the cache has room.
  void KeepAppended();
  SlotHeader& HeaderOf(uint32_t slot) {
    return *reinterpret_cast<SlotHeader*>(slot_memory_.get() + slot * slot_stride_);
  }
  char* SlotBytes(uint32_t slot) {
    return slot_memory_.get() + slot * slot_stride_ + sizeof(SlotHeader);
  }
  // Drops a sixteenth of the records cached, those the clock finds unused, writing the changed
  // ones among them.
  void DropUnused();
  // Writes the changed records of `records` (sorted by number) in file order, neighbours and the
  // cached records between them in one piece, and marks them unchanged.
  void WriteChanged(std::vector<uint32_t>& records);
  // Writes every changed record; the records stay cached.
  void WriteAllChanged();
  // Forgets every cached record, changed or not.
  void DropCache() noexcept;
  void CloseQuietly() noexcept;
  void Keep(bool written);
  void Enlist(TableFiles& tables);
  void Delist();
  // Forgets the gathered records and closes.
  void Discard() noexcept;

  PositionedFile file_;
  TableLayout layout_;
  uint32_t record_count_ = 0;
  uint32_t disk_count_ = 0;  // the record count in the header on disk
  bool read_only_ = true;
  // Gathered appends: records disk_count_ + 1 .. record_count_, one after another.
  std::string appended_;
  size_t gathered_bytes_ = 0;  // of appended_
  // The writer's cache of records on disk: the slot of each record cached, by number.
  RecordSlots slot_of_;
  // Room for slot_capacity_ records, taken at the first record cached: as many as the cache can
  // ever hold, so it never grows by copying. The memory is not cleared (each slot is written
  // before it is read), so only the slots used are ever touched.
  std::unique_ptr<char[]> slot_memory_;
  size_t slot_capacity_ = 0;
  size_t slot_stride_ = 0;    // bytes of a place: its header and a record, aligned
  uint32_t slots_taken_ = 0;  // places 0 .. slots_taken_ - 1 were ever used
  std::vector<uint32_t> free_slots_;
  uint32_t hand_ = 0;              // the place the clock looks at next
  size_t cached_bytes_ = 0;        // the bytes of the slots taken, in use or free
  bool reads_back_ = false;        // a record appended before, not the last, was read back
  bool unstamped_writes_ = false;  // records written since known_stamp_ was taken
  // The first byte of each record as last read or written (0: not seen yet), so that a seek that
  // skips deleted records needs no read.
  std::string flags_;
  std::string scratch_;
  std::string block_;  // read-ahead: records block_first_ .. block_first_ + block_records_ - 1
  uint32_t block_first_ = 0;
  uint32_t block_records_ = 0;
  uint32_t last_read_ = 0;
  // The file as this handle last read its header or wrote it: a kept handle is reused only while
  // the file still looks so, since what it holds (the record count) is from then.
  FileStamp known_stamp_;
  // Where the table is listed and kept when closed; null once that has ended.
  TableFiles* owner_ = nullptr;
};

// A closed table, kept for reopening. `trusted`: parked with its gathered records, so nobody
// else wrote the file since; otherwise `stamp` is what the file looked like when it was closed.
struct KeptFile {
  DbfFile file;
  bool trusted = false;
  FileStamp stamp;
};

}  // namespace telmo::dbf
