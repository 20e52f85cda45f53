// The table engine: dBASE III tables (.dbf) with Clipper NTX indexes (.ntx).
//
// A Table is one open .dbf file with its record buffer and its open indexes. Field types C
// (character), N (numeric, with decimals), L (logical) and D (date, stored YYYYMMDD). With OEM
// translation on, text is held in the file in code page 866 and passed to and from the program
// in 1251; index keys are built from the stored bytes, and seek keys are translated the same way.
//
// Record states: browsing (a current record or the end), editing the current record, or holding
// a new record not yet written (appending). Post stores the record in progress; posted records
// are gathered and written to the file in large pieces (see dbf_file.h), and all of them are
// written by Flush, when the table is closed, and before the file is opened again in this
// process. The header's record count on disk only ever counts records
// that are fully on disk, so a killed process leaves a readable table holding every record posted
// before the last write; those posted in the last moments may be missing. Every post keeps every
// open index of the table up to date. Indexes are written to their files when they are closed
// (Close, CloseIndexes, destruction); they are rebuilt whenever the program opens a table
// component, so a killed process never leaves an index that is trusted afterwards.
//
// Errors (a file that cannot be opened, read or written, a corrupt file, a field the table
// lacks, a value the field cannot hold) throw telmo::Error naming the file, table or field.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dbf/value_changes.h"
#include "text/values.h"

namespace telmo::dbf {

class TableFiles;  // dbf_file.h

enum class FieldType : char { kCharacter = 'C', kNumeric = 'N', kLogical = 'L', kDate = 'D' };

struct FieldDef {
  std::string name;  // upper case, at most 10 characters
  FieldType type = FieldType::kCharacter;
  int length = 0;
  int decimals = 0;
};

// Creates `table_path` (".dbf" appended to the name given without extension; an existing file is
// replaced) from a structure file: a dBASE table with the fields FIELD_NAME C10, FIELD_TYPE C1,
// FIELD_LEN N3, FIELD_DEC N3, one record per field in field order. Throws Error saying what is
// wrong with the structure file, naming it (in Russian, a sentence of its own: the caller puts
// the table's name before it), when it is missing or unreadable (kIo), or is not such a table or
// describes an invalid field (kCorrupt: an unknown type, a zero or too large width, a duplicate
// name); and Error (kIo) when the table cannot be written. Then no table file is left.
void CreateTableFrom(TableFiles& tables, const std::filesystem::path& table_path_without_extension,
                     const std::filesystem::path& structure_file);

// Writes an empty table with the given fields (used for structure files and reference tables).
// Throws Error on a failure.
void CreateTable(TableFiles& tables, const std::filesystem::path& dbf_path,
                 const std::vector<FieldDef>& fields);

// The fields of a structure-extended table.
std::vector<FieldDef> StructureFields();

// A field as a mapping names it, with a number of its own in the process: a table resolves it
// once per open (Table::Bind, which the table components do as they open their tables), and from
// then on finds the field's position by that number, not by its name. Copies share the number.
// An optional field may be missing from a table: HasField says so, and the mapping skips it.
// Every key made takes a number of its own, and each open table keeps a position per number: keys
// are made once, in the mappings' lists, never per record. `name` must outlive the key (the
// mappings name their fields by literals).
class FieldKey {
 public:
  explicit FieldKey(std::string_view name, bool optional = false);

  std::string_view name() const { return name_; }
  bool optional() const { return optional_; }
  uint32_t number() const { return number_; }

 private:
  std::string_view name_;
  bool optional_;
  uint32_t number_;
};

// A kind of record that a table begins again and again with the same bytes (the defaults of a
// new person): Table::KeepRecord keeps the record in progress as it, Table::AppendRecord begins
// a new record holding those bytes. Each made takes a number of its own: made once, never per
// record.
class RecordKind {
 public:
  RecordKind();
  uint32_t number() const { return number_; }

 private:
  uint32_t number_;
};

class Table {
 public:
  Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  virtual ~Table();

  // Opens the file (read-write unless `read_only`), positioned at the top, as one of `tables`
  // (dbf_file.h: the run's table files, which keep it when it closes and reach its file and its
  // indexes' files). Throws Error naming the file when it is missing, unreadable or not a valid
  // dBASE table.
  void Open(TableFiles& tables, const std::filesystem::path& dbf_path, bool read_only = false);
  // Posts a record in progress, writes the open indexes and closes. Nothing when not open.
  void Close();
  // The same, but the records gathered since the last write stay unwritten with the file handle
  // the table keeps: they are written when the table is opened and closed again, by
  // TableFiles::Release, before the program copies or deletes the file by name, or when the
  // TableFiles ends.
  // For a table that is closed and opened again and again within a run.
  void Park();
  bool IsOpen() const;
  const std::filesystem::path& path() const;
  std::string name() const;  // the file name, for messages

  // Where the table reports texts it stores cut or with stand-ins (value_changes.h): the sink of
  // the TableFiles it was opened in for writing; null when none or read-only.
  ValueChangeSink* value_change_sink() const;

  void SetDeleted(bool skip_deleted);  // deleted records are skipped when on (default off)
  void SetTranslate(bool oem);         // OEM translation (default off)

  // Structure.
  int FieldCount() const;
  const FieldDef& Field(int index) const;
  int FieldIndex(std::string_view name) const;  // throws Error naming field and table if absent
  bool HasField(std::string_view name) const;

  // Resolves `key` on the open table and keeps its position until the table closes. Throws
  // Error (kCorrupt) naming the field and the table when the table lacks it, unless it is
  // optional. Using a key not bound since the open binds it then.
  void Bind(const FieldKey& key);
  bool HasField(const FieldKey& key) const;   // binds `key` when it is not bound yet
  int FieldIndex(const FieldKey& key) const;  // throws as FieldIndex(name) does

  // How many times a field was looked up by its name in this process (FieldIndex, HasField and
  // every access by name; each key bound counts once): the mappers bind their fields when their
  // tables open, so the records they write look up none.
  static int64_t NameLookups();

  // Navigation, in the order of the current index or else in record order. GoTop, Next, GoTo
  // and Seek post a record in progress first.
  int64_t RecordCount() const;  // records in the file, deleted ones included
  int64_t RecNo() const;        // 1-based; 0 at the end
  bool Eof() const;             // no current record
  void GoTop();
  void Next();
  void GoTo(int64_t recno);
  bool Deleted() const;  // the current record carries the deleted flag

  // Editing.
  void Append();  // posts a record in progress, then begins a blank new record
  // Keeps the record in progress as `kind` until the table closes. REQUIRES: a record in
  // progress.
  void KeepRecord(const RecordKind& kind);
  // Append, the new record holding the bytes kept as `kind` since the open; false, with nothing
  // done, when none are kept.
  bool AppendRecord(const RecordKind& kind);
  // Puts the current record into editing; nothing when editing or appending already; on a table
  // without records it begins a new record (Append). Throws Error at the end of a non-empty table.
  void Edit();
  void Post();   // stores the record in progress; nothing when none is in progress
  void Flush();  // writes the posted records gathered so far to the file
  bool InProgress() const;

  // Field access by name or zero-based position. Reading needs a current record or one in
  // progress; at the end every field reads as the empty text. Setting needs a record in progress
  // (Edit or Append first); otherwise Edit() is applied.
  std::string GetText(std::string_view field) const;  // trailing blanks dropped; D as dd.mm.yyyy
  std::string GetText(int index) const;
  bool IsEmpty(std::string_view field) const;  // GetText(field).empty(), without building it
  void SetText(std::string_view field, std::string_view value);  // C: cut to width; N: parsed
  void SetInteger(std::string_view field, int64_t value);        // D: day number (Date scale)
  void SetDouble(std::string_view field, double value);
  void SetAmount(std::string_view field, Amount value);
  void SetLogical(std::string_view field, bool value);
  void SetDate(std::string_view field, Date value);
  void SetText(int index, std::string_view value);
  // The same by a key (FieldKey): a key the table lacks throws Error as a name does.
  std::string GetText(const FieldKey& field) const;
  bool IsEmpty(const FieldKey& field) const;
  void SetText(const FieldKey& field, std::string_view value);
  void SetInteger(const FieldKey& field, int64_t value);
  void SetAmount(const FieldKey& field, Amount value);
  void SetLogical(const FieldKey& field, bool value);
  void SetDate(const FieldKey& field, Date value);

  // Indexes. The key expression is one field name or several character field names joined by
  // "+" (blanks around names allowed, case-insensitive). CreateIndex builds the file from the
  // present records (deleted ones included, as xBase does) and leaves it open as the last order,
  // which becomes the current order. OpenIndex adds an index as the last order and leaves the
  // current order as it is; it throws Error naming the file when the file is corrupt or its key
  // expression does not fit the table (a read-only table may use an index whose expression this
  // engine cannot compute, for order and seek only).
  void CreateIndex(const std::filesystem::path& ntx_path, std::string_view key_expression);
  void OpenIndex(const std::filesystem::path& ntx_path);
  void CloseIndexes();  // posts a record in progress, writes and closes all indexes
  // 1-based; 0, or a number without an open index, is record order.
  void SetOrder(int order);
  // Seeks `key` (translated like text when OEM translation is on) in the current order. Key
  // shorter than the index key matches as a prefix; a longer one is cut to the key length.
  // Found: true, on the first record with that key (the lowest record number among equal keys);
  // not found: false, at the end. Throws Error when no index is the current order.
  bool Seek(std::string_view key);
  // Seeks as Seek does, but compares each key field's value trimmed of characters up to 32 and
  // upper-cased (Latin, Cyrillic, Ё) on both sides, so "  иванов" finds a record holding
  // "Иванов" or "ИВАНОВ". `key` is a whole key (padded with blanks when shorter). Found: the
  // record with the lowest record number among those that match. The index file is unchanged:
  // the folded keys are kept in memory, built at the first such seek on an index and kept up to
  // date by every post.
  bool SeekFolded(std::string_view key);
  void Refresh();  // the current record is read from the file again when next used

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace telmo::dbf
