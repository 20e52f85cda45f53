#include "tables/dbf/table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

#include "platform/error.h"
#include "tables/dbf/dbf_file.h"
#include "tables/dbf/dbf_format.h"
#include "tables/dbf/field_codec.h"
#include "tables/dbf/key_expression.h"
#include "tables/dbf/ntx_file.h"
#include "tables/dbf/ntx_tree.h"
#include "tables/dbf/sorted_keys.h"
#include "text/codepage.h"

namespace telmo::dbf {
namespace {

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// A text of up to 16 bytes as two words read within its bytes: its first and its last (up to)
// eight bytes, overlapping when it is shorter than 16. Texts of one length are equal exactly when
// their words are, so a field name is compared as two numbers and nothing past it is read.
struct Spelling {
  uint64_t first = 0;
  uint64_t last = 0;
  uint32_t size_plus_one = 0;  // 0: no spelling
  int field = -1;              // the field it names, or -1
};

template <typename Word>
uint64_t WordAt(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// False when `text` is longer than 16 bytes.
[[gnu::always_inline]] inline bool SpellingOf(std::string_view text, Spelling& spelling) {
  const char* bytes = text.data();
  const size_t size = text.size();
  if (size >= 8) {
    if (size > 16) return false;
    spelling.first = WordAt<uint64_t>(bytes);
    spelling.last = WordAt<uint64_t>(bytes + size - 8);
  } else if (size >= 4) {
    spelling.first = WordAt<uint32_t>(bytes);
    spelling.last = WordAt<uint32_t>(bytes + size - 4);
  } else if (size >= 2) {
    spelling.first = WordAt<uint16_t>(bytes);
    spelling.last = WordAt<uint16_t>(bytes + size - 2);
  } else {
    spelling.first = size == 1 ? static_cast<unsigned char>(bytes[0]) : 0;
    spelling.last = 0;
  }
  spelling.size_plus_one = static_cast<uint32_t>(size) + 1;
  return true;
}

size_t SpellingHash(const Spelling& spelling) {
  const uint64_t mixed =
      (spelling.first * 0x9E3779B97F4A7C15u + spelling.last + spelling.size_plus_one) *
      0xC2B2AE3D27D4EB4Fu;
  return static_cast<size_t>(mixed >> 32);
}

// The numbers given to field keys so far, and the fields looked up by name (Table::NameLookups).
std::atomic<uint32_t> field_keys{0};
std::atomic<uint32_t> record_kinds{0};
std::atomic<int64_t> name_lookups{0};

void CountNameLookup() {
  name_lookups.fetch_add(1, std::memory_order_relaxed);
}

// `text` in code page 866 when `oem` (translated into `out`), else `text` itself.
std::string_view Stored(std::string_view text, bool oem, std::string& out) {
  if (!oem) return text;
  out.resize(text.size());
  Oem866From1251Copy(text, out.data());
  return out;
}

}  // namespace

// An index open on the table. Its tree has the wide nodes of NtxTree::WideMaxKeys; the file is
// written as Clipper pages of info.max_keys entries. Its key is absent only for an index of a
// read-only table whose expression this engine does not compute: such an index orders and seeks but
// is never updated.
struct IndexState {
  std::filesystem::path path;
  NtxInfo info;
  std::optional<KeyExpression> key;
  NtxTree tree;
  bool dirty = false;
  // For SeekFolded, settled at the first such seek: either every key of `tree` is its own
  // folded form (KeyExpression::Fold), and `tree` serves, or `folded` holds the folded keys. Both
  // are kept up to date by every post from then on; in memory only.
  enum class Folding { kUnknown, kTreeIsFolded, kSeparate };
  Folding folding = Folding::kUnknown;
  std::optional<NtxTree> folded;
  std::string old_folded;  // working memory of FoldChange

  // Settles `folding` over the keys the tree holds now; `oem`: they are in code page 866.
  void SettleFolding(bool oem) {
    std::string record_key;
    folding = Folding::kTreeIsFolded;
    for (auto at = tree.First(); !NtxTree::AtEnd(at); tree.Next(at)) {
      record_key.assign(tree.KeyAt(at));
      key->Fold(record_key, oem);
      if (record_key != tree.KeyAt(at)) folding = Folding::kSeparate;
    }
    if (folding == Folding::kTreeIsFolded) return;
    folded.emplace(key->length(), NtxTree::WideMaxKeys(key->length()));
    for (auto at = tree.First(); !NtxTree::AtEnd(at); tree.Next(at)) {
      record_key.assign(tree.KeyAt(at));
      key->Fold(record_key, oem);
      folded->Insert(record_key, tree.RecnoAt(at));
    }
  }

  // Keeps the folded keys up to date after `tree` took `new_key` for `recno` (and gave up
  // `old_key`, when given). `scratch` is working memory.
  void FoldChange(const std::string* old_key, const std::string& new_key, uint32_t recno, bool oem,
                  std::string& scratch) {
    if (folding == Folding::kUnknown) return;
    scratch.assign(new_key);
    key->Fold(scratch, oem);
    if (folding == Folding::kTreeIsFolded) {
      // The first key that is not its own folded form: the folded keys get a tree of their own.
      if (scratch != new_key) SettleFolding(oem);
      return;
    }
    if (old_key != nullptr) {
      old_folded.assign(*old_key);
      key->Fold(old_folded, oem);
      folded->Erase(old_folded, recno);
    }
    folded->Insert(scratch, recno);
  }

  void Write(platform::FileSystem& files) {
    if (!dirty) return;
    ++info.version;
    WriteNtxFile(files, path, info, tree);
    dirty = false;
  }
};

struct Table::Impl {
  enum class State { kBrowsing, kEditing, kAppending };

  DbfFile file;
  // What the file and its indexes are reached through (of the TableFiles it was opened in).
  platform::FileSystem* files = nullptr;
  std::filesystem::path path;
  bool skip_deleted = false;
  bool translate = false;
  State state = State::kBrowsing;
  uint32_t recno = 0;       // the current record; 0 at the end
  std::string record;       // the current record as stored, or the record in progress
  bool loaded = true;       // false: `record` is still to be read for recno (after a seek)
  std::string before_edit;  // the current record as it was when editing began
  std::vector<std::unique_ptr<IndexState>> indexes;
  int order = 0;
  NtxTree::Cursor cursor;  // the current record's place in the current order, while valid
  // Open addressing over the field names, compared without regard to ASCII case: each slot holds
  // a field number + 1, or 0 when free; at most half full, so every search ends at a free slot.
  std::vector<int> field_slots;
  // Callers name fields by the same few texts again and again, mostly spelled as the table
  // spells them: open addressing over the exact spellings met so far (Spelling), each with the
  // field FindField gave for it. At most half full, so every search ends at a free slot; once
  // half full, further spellings are looked up without being kept.
  mutable std::vector<Spelling> spellings;
  mutable size_t spellings_kept = 0;
  size_t spelling_mask = 0;  // spellings.size() - 1
  // The position of each field key (FieldKey::number) on this open: kUnbound until it is bound,
  // -1 for a key the table lacks.
  static constexpr int kUnbound = -2;
  mutable std::vector<int> key_positions;
  // The records kept by KeepRecord on this open, by RecordKind::number; empty: none.
  std::vector<std::string> kept_records;
  std::string file_name;  // for messages
  std::string key;
  std::string old_key;
  std::string translated;
  std::string folded_key;           // working memory of SeekFolded
  NtxTree::Cursor folded_cursor;    // the same
  ValueChangeSink* sink = nullptr;  // told of texts stored cut or with stand-ins; null: none

  const std::string& Name() const { return file_name; }
  const TableLayout& layout() const { return file.layout(); }

  void RequireOpen() const {
    if (!file.is_open()) [[unlikely]]
      NotOpen();
  }

  [[noreturn]] [[gnu::noinline, gnu::cold]] void NotOpen() const {
    throw Error::Usage("таблица " + Name() + " не открыта");
  }

  void RequireWritable() const {
    RequireOpen();
    if (file.read_only()) throw Error::Usage("таблица " + Name() + " открыта только для чтения");
  }

  int CheckedIndex(int index) const {
    RequireOpen();
    if (index < 0 || index >= static_cast<int>(layout().fields.size()))
      throw Error::Usage("в таблице " + Name() + " нет поля номер " + std::to_string(index + 1));
    return index;
  }

  static size_t NameHash(std::string_view text) {
    uint32_t hash = 2166136261u;  // FNV-1a over the upper-case bytes
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(AsciiUpper(c))) * 16777619u;
    return hash;
  }

  // The number of the first field named `wanted`, or -1.
  [[gnu::always_inline]] int FindField(std::string_view wanted) const {
    Spelling spelling;
    if (!SpellingOf(wanted, spelling)) [[unlikely]]
      return HashedField(wanted);
    for (size_t at = SpellingHash(spelling) & spelling_mask;; at = (at + 1) & spelling_mask) {
      const Spelling& kept = spellings[at];
      if (kept.size_plus_one == spelling.size_plus_one && kept.first == spelling.first &&
          kept.last == spelling.last)
        return kept.field;
      if (kept.size_plus_one == 0) return FindAndKeep(wanted, spelling, at);
    }
  }

  // FindField for a spelling not kept yet, which is kept at the free slot `at` while the
  // spellings stay at most half full.
  [[gnu::noinline]] int FindAndKeep(std::string_view wanted, const Spelling& spelling,
                                    size_t at) const {
    const int found = HashedField(wanted);
    if (spellings_kept < spellings.size() / 2) {
      spellings[at] = spelling;
      spellings[at].field = found;
      ++spellings_kept;
    }
    return found;
  }

  [[gnu::noinline]] int HashedField(std::string_view wanted) const {
    if (field_slots.empty()) return -1;
    const size_t mask = field_slots.size() - 1;
    const auto& fields = layout().fields;
    for (size_t at = NameHash(wanted) & mask;; at = (at + 1) & mask) {
      const int slot = field_slots[at];
      if (slot == 0) return -1;
      if (SameName(fields[static_cast<size_t>(slot - 1)].name, wanted)) return slot - 1;
    }
  }

  // Fills field_slots from the layout of the file just opened; a later field of a name already
  // taken is not found by name.
  void NumberFields() {
    const auto& fields = layout().fields;
    size_t size = 16;
    while (size < fields.size() * 2 + 2) size *= 2;
    field_slots.assign(size, 0);
    spellings.assign(size * 2, Spelling{});
    spelling_mask = spellings.size() - 1;
    spellings_kept = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (HashedField(fields[i].name) >= 0) continue;
      for (size_t at = NameHash(fields[i].name) & (size - 1);; at = (at + 1) & (size - 1)) {
        if (field_slots[at] == 0) {
          field_slots[at] = static_cast<int>(i) + 1;
          break;
        }
      }
    }
  }

  // The position of `key`, bound at its first use when it was not bound since the open; -1 when
  // the table lacks it.
  [[gnu::always_inline]] int KeyPosition(const FieldKey& key) const {
    RequireOpen();
    const uint32_t number = key.number();
    const int at = number < key_positions.size() ? key_positions[number] : kUnbound;
    if (at == kUnbound) [[unlikely]]
      return BindKey(key);
    return at;
  }

  // The position of `key`; throws Error naming the field when the table lacks it.
  [[gnu::always_inline]] int KeyField(const FieldKey& key) const {
    const int at = KeyPosition(key);
    if (at < 0) [[unlikely]]
      NoField(key.name());
    return at;
  }

  [[gnu::noinline]] int BindKey(const FieldKey& key) const {
    CountNameLookup();
    const int found = FindField(key.name());
    if (key.number() >= key_positions.size()) key_positions.resize(key.number() + 1, kUnbound);
    key_positions[key.number()] = found;
    return found;
  }

  int FieldByName(std::string_view name) const {
    RequireOpen();
    CountNameLookup();
    const int index = FindField(name);
    if (index < 0) [[unlikely]]
      NoField(name);
    return index;
  }

  [[noreturn]] [[gnu::noinline, gnu::cold]] void NoField(std::string_view name) const {
    throw Error::Corrupt("поля " + Utf8From1251(name) + " нет в таблице " + Name());
  }

  void SetEnd() {
    recno = 0;
    record.assign(static_cast<size_t>(layout().record_length), ' ');
    loaded = true;
    cursor = {};
  }

  void Load(uint32_t number) {
    file.Read(number, record.data());
    recno = number;
    loaded = true;
  }

  // Reads the current record when a seek only settled on it.
  void EnsureLoaded() {
    if (!loaded) Load(recno);
  }

  IndexState* Order() const {
    return order > 0 ? indexes[static_cast<size_t>(order - 1)].get() : nullptr;
  }

  // Settles on the record under the cursor, moving on past hidden records; the end when none is
  // left.
  void SettleOnCursor(const NtxTree& tree) {
    while (!NtxTree::AtEnd(cursor)) {
      if (SettleOn(tree.RecnoAt(cursor))) return;
      tree.Next(cursor);
    }
    SetEnd();
  }

  // Settles on record `number` or the first visible one after it in record order.
  void SettleFrom(uint32_t number) {
    for (; number >= 1 && number <= file.record_count(); ++number) {
      if (SettleOn(number)) return;
    }
    SetEnd();
  }

  // Makes record `number` current unless it is hidden; the record is read when first used.
  bool SettleOn(uint32_t number) {
    if (skip_deleted && file.Deleted(number)) return false;
    recno = number;
    loaded = false;
    return true;
  }

  // Puts the cursor on the current record after the tree changed or the record was reached
  // another way.
  void LocateCursor(const IndexState& index) {
    const NtxTree& tree = index.tree;
    EnsureLoaded();
    if (index.key) {
      index.key->Build(record.data(), key);
      tree.Seek(cursor, key, recno);
      return;
    }
    cursor = tree.First();
    while (!NtxTree::AtEnd(cursor) && tree.RecnoAt(cursor) != recno) tree.Next(cursor);
  }

  void PostIfNeeded() {
    if (state != State::kBrowsing) Post();
  }

  void Post() {
    if (state == State::kBrowsing) return;
    if (state == State::kAppending) {
      const uint32_t number = file.Append(record);
      for (const auto& index : indexes) {
        index->key->Build(record.data(), key);
        index->tree.Insert(key, number);
        index->dirty = true;
        index->FoldChange(nullptr, key, number, translate, translated);
      }
      recno = number;
    } else {
      file.Write(recno, record);
      for (const auto& index : indexes) {
        index->key->Build(before_edit.data(), old_key);
        index->key->Build(record.data(), key);
        if (key == old_key) continue;
        index->tree.Erase(old_key, recno);
        index->tree.Insert(key, recno);
        index->dirty = true;
        index->FoldChange(&old_key, key, recno, translate, translated);
      }
    }
    state = State::kBrowsing;
    cursor.version = ~uint64_t{0};
  }

  void Append() {
    RequireWritable();
    PostIfNeeded();
    record.assign(static_cast<size_t>(layout().record_length), ' ');
    loaded = true;
    state = State::kAppending;
  }

  bool AppendRecord(uint32_t kind) {
    if (kind >= kept_records.size() || kept_records[kind].empty()) return false;
    RequireWritable();
    PostIfNeeded();
    record = kept_records[kind];
    loaded = true;
    state = State::kAppending;
    return true;
  }

  void Edit() {
    RequireOpen();
    if (state != State::kBrowsing) return;
    BeginEdit();
  }

  [[gnu::noinline]] void BeginEdit() {
    if (file.record_count() == 0) {
      Append();
      return;
    }
    RequireWritable();
    if (recno == 0) throw Error::Usage("в таблице " + Name() + " нет текущей записи для правки");
    EnsureLoaded();
    before_edit = record;
    state = State::kEditing;
  }

  // The bytes of field `index` in the record in progress, which Edit() begins when needed.
  char* Writable(int index) {
    CheckedIndex(index);
    Edit();
    return record.data() + layout().offsets[static_cast<size_t>(index)];
  }

  // Writable for a field number FieldByName gave, on a table it found open.
  char* WritableField(int index) {
    if (state == State::kBrowsing) BeginEdit();
    return record.data() + layout().offsets[static_cast<size_t>(index)];
  }

  const FieldDef& FieldAt(int index) const { return layout().fields[static_cast<size_t>(index)]; }

  // Read(index).empty(), without building the text: a character field reads as empty exactly
  // when it holds blanks only, whatever the translation (no byte translates to a blank).
  bool ReadsEmpty(int index) {
    CheckedIndex(index);
    const FieldDef& field = FieldAt(index);
    if (field.type != FieldType::kCharacter) return Read(index).empty();
    if (state == State::kBrowsing && recno == 0) return true;
    EnsureLoaded();
    const char* stored = record.data() + layout().offsets[static_cast<size_t>(index)];
    return LengthWithoutTrailingBlanks({stored, static_cast<size_t>(field.length)}) == 0;
  }

  std::string Read(int index) {
    CheckedIndex(index);
    const FieldDef& field = layout().fields[static_cast<size_t>(index)];
    if (state == State::kBrowsing && recno == 0) return "";
    EnsureLoaded();
    const std::string_view stored(record.data() + layout().offsets[static_cast<size_t>(index)],
                                  static_cast<size_t>(field.length));
    std::string text = DecodeField(field, stored);
    if (translate && field.type == FieldType::kCharacter) {
      Win1251From866InPlace(text);
    }
    return text;
  }

  void SetText(int index, std::string_view value) {
    char* out = Writable(index);
    PutText(FieldAt(index), value, out);
  }

  void PutText(const FieldDef& field, std::string_view value, char* out) {
    // Text is translated where it lands; the blanks that pad it stay blanks.
    if (field.type == FieldType::kCharacter) {
      EncodeCharacter(field, value, translate, out);
      if (sink != nullptr && (value.size() > static_cast<size_t>(field.length) ||
                              (translate && sink->may_lack_866() && Lacks866(value)))) [[unlikely]]
        ReportStored(field, value);
    } else {
      EncodeText(field, Name(), value, out);
    }
  }

  // Tells the sink when `value` went to `field` cut to its width or with stand-ins for
  // characters that code page 866 lacks.
  [[gnu::noinline, gnu::cold]] void ReportStored(const FieldDef& field, std::string_view value) {
    const std::string_view kept = value.substr(0, static_cast<size_t>(field.length));
    // Blanks past the width are no loss.
    if (kept.size() < value.size() && value.find_first_not_of(' ', kept.size()) != value.npos)
        [[unlikely]]
      sink->Changed(ValueChange::kCut, Name(), field.name, value, kept);
    if (translate && Lacks866(kept)) [[unlikely]]
      sink->Changed(ValueChange::kReplaced866, Name(), field.name, kept, Without866Lacks(kept));
  }

  void WriteIndexes() {
    for (const auto& index : indexes) index->Write(*files);
  }

  // Closes; `park` keeps the gathered records unwritten with the kept file (DbfFile::Park).
  void Close(bool park = false) {
    if (!file.is_open()) return;
    std::exception_ptr failure;
    try {
      if (!file.read_only()) PostIfNeeded();
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      WriteIndexes();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    indexes.clear();
    order = 0;
    state = State::kBrowsing;
    recno = 0;
    loaded = true;
    cursor = {};
    try {
      if (park) {
        file.Park();
      } else {
        file.Close();
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    file = DbfFile();
    if (failure) std::rethrow_exception(failure);
  }
};

RecordKind::RecordKind() : number_(record_kinds.fetch_add(1, std::memory_order_relaxed)) {}

FieldKey::FieldKey(std::string_view name, bool optional)
    : name_(name),
      optional_(optional),
      number_(field_keys.fetch_add(1, std::memory_order_relaxed)) {}

Table::Table() : impl_(std::make_unique<Impl>()) {}

Table::~Table() {
  try {
    impl_->Close();
  } catch (const std::exception&) {
    // A destructor cannot report; Close() is where callers see write failures.
  }
}

void Table::Open(TableFiles& tables, const std::filesystem::path& dbf_path, bool read_only) {
  Close();
  impl_->file = DbfFile::Open(tables, dbf_path, read_only);
  impl_->sink = read_only ? nullptr : tables.value_change_sink();
  impl_->files = &tables.files();
  impl_->path = dbf_path;
  impl_->file_name = dbf_path.filename().string();
  impl_->NumberFields();
  impl_->key_positions.assign(field_keys.load(std::memory_order_relaxed), Impl::kUnbound);
  impl_->kept_records.clear();
  impl_->state = Impl::State::kBrowsing;
  impl_->SetEnd();
  impl_->SettleFrom(1);
}

void Table::Close() {
  impl_->Close();
}
void Table::Park() {
  impl_->Close(/*park=*/true);
}
bool Table::IsOpen() const {
  return impl_->file.is_open();
}
const std::filesystem::path& Table::path() const {
  return impl_->path;
}
std::string Table::name() const {
  return impl_->Name();
}
ValueChangeSink* Table::value_change_sink() const {
  return impl_->sink;
}
void Table::SetDeleted(bool skip_deleted) {
  impl_->skip_deleted = skip_deleted;
}
void Table::SetTranslate(bool oem) {
  impl_->translate = oem;
  // Folded keys depend on the code page they are read in: built again at the next folded seek.
  for (const auto& index : impl_->indexes) {
    index->folding = IndexState::Folding::kUnknown;
    index->folded.reset();
  }
}

int Table::FieldCount() const {
  return IsOpen() ? static_cast<int>(impl_->layout().fields.size()) : 0;
}

const FieldDef& Table::Field(int index) const {
  return impl_->layout().fields[static_cast<size_t>(impl_->CheckedIndex(index))];
}

int Table::FieldIndex(std::string_view name) const {
  return impl_->FieldByName(name);
}

bool Table::HasField(std::string_view name) const {
  if (!IsOpen()) return false;
  CountNameLookup();
  return impl_->FindField(name) >= 0;
}

void Table::Bind(const FieldKey& key) {
  impl_->RequireOpen();
  if (impl_->BindKey(key) < 0 && !key.optional()) impl_->NoField(key.name());
}

bool Table::HasField(const FieldKey& key) const {
  return IsOpen() && impl_->KeyPosition(key) >= 0;
}

int Table::FieldIndex(const FieldKey& key) const {
  return impl_->KeyField(key);
}

int64_t Table::NameLookups() {
  return name_lookups.load(std::memory_order_relaxed);
}

int64_t Table::RecordCount() const {
  return IsOpen() ? impl_->file.record_count() : 0;
}

int64_t Table::RecNo() const {
  if (impl_->state == Impl::State::kAppending) return int64_t{impl_->file.record_count()} + 1;
  return impl_->recno;
}

bool Table::Eof() const {
  return impl_->state == Impl::State::kBrowsing && impl_->recno == 0;
}

void Table::GoTop() {
  impl_->RequireOpen();
  impl_->PostIfNeeded();
  if (IndexState* index = impl_->Order()) {
    index->tree.Seek(impl_->cursor, {}, 0);
    impl_->SettleOnCursor(index->tree);
  } else {
    impl_->SettleFrom(1);
  }
}

void Table::Next() {
  impl_->RequireOpen();
  impl_->PostIfNeeded();
  if (impl_->recno == 0) return;
  IndexState* index = impl_->Order();
  if (index == nullptr) {
    impl_->SettleFrom(impl_->recno + 1);
    return;
  }
  const NtxTree& tree = index->tree;
  if (impl_->cursor.version != tree.version() || NtxTree::AtEnd(impl_->cursor)) {
    impl_->LocateCursor(*index);
    // The cursor now rests on the current record, or on the next entry when the record has none.
    if (NtxTree::AtEnd(impl_->cursor) || tree.RecnoAt(impl_->cursor) != impl_->recno) {
      impl_->SettleOnCursor(tree);
      return;
    }
  }
  tree.Next(impl_->cursor);
  impl_->SettleOnCursor(tree);
}

void Table::GoTo(int64_t recno) {
  impl_->RequireOpen();
  impl_->PostIfNeeded();
  if (recno >= 1 && recno <= int64_t{impl_->file.record_count()}) {
    impl_->Load(static_cast<uint32_t>(recno));
    impl_->cursor.version = ~uint64_t{0};
  } else {
    impl_->SetEnd();
  }
}

bool Table::Deleted() const {
  if (impl_->state == Impl::State::kAppending || impl_->recno == 0) return false;
  impl_->EnsureLoaded();
  return impl_->record[0] == kDeletedFlag;
}

void Table::Append() {
  impl_->Append();
}
void Table::KeepRecord(const RecordKind& kind) {
  impl_->RequireOpen();
  if (impl_->state == Impl::State::kBrowsing)
    throw Error::Usage("в таблице " + impl_->Name() + " нет записи в работе");
  if (kind.number() >= impl_->kept_records.size()) impl_->kept_records.resize(kind.number() + 1);
  impl_->kept_records[kind.number()] = impl_->record;
}

bool Table::AppendRecord(const RecordKind& kind) {
  impl_->RequireOpen();
  return impl_->AppendRecord(kind.number());
}

void Table::Edit() {
  impl_->Edit();
}
void Table::Post() {
  impl_->RequireOpen();
  impl_->Post();
}
void Table::Flush() {
  if (IsOpen()) impl_->file.Flush();
}
bool Table::InProgress() const {
  return impl_->state != Impl::State::kBrowsing;
}

std::string Table::GetText(std::string_view field) const {
  return impl_->Read(impl_->FieldByName(field));
}

std::string Table::GetText(int index) const {
  return impl_->Read(index);
}

bool Table::IsEmpty(std::string_view field) const {
  return impl_->ReadsEmpty(impl_->FieldByName(field));
}

void Table::SetText(std::string_view field, std::string_view value) {
  const int index = impl_->FieldByName(field);
  char* out = impl_->WritableField(index);
  impl_->PutText(impl_->FieldAt(index), value, out);
}

void Table::SetText(int index, std::string_view value) {
  impl_->SetText(index, value);
}

std::string Table::GetText(const FieldKey& field) const {
  return impl_->Read(impl_->KeyField(field));
}

bool Table::IsEmpty(const FieldKey& field) const {
  return impl_->ReadsEmpty(impl_->KeyField(field));
}

void Table::SetText(const FieldKey& field, std::string_view value) {
  const int index = impl_->KeyField(field);
  char* out = impl_->WritableField(index);
  impl_->PutText(impl_->FieldAt(index), value, out);
}

void Table::SetInteger(const FieldKey& field, int64_t value) {
  const int index = impl_->KeyField(field);
  char* out = impl_->WritableField(index);
  EncodeInteger(impl_->FieldAt(index), impl_->Name(), value, out);
}

void Table::SetAmount(const FieldKey& field, Amount value) {
  const int index = impl_->KeyField(field);
  char* out = impl_->WritableField(index);
  EncodeAmount(impl_->FieldAt(index), impl_->Name(), value, out);
}

void Table::SetLogical(const FieldKey& field, bool value) {
  const int index = impl_->KeyField(field);
  char* out = impl_->WritableField(index);
  EncodeLogical(impl_->FieldAt(index), impl_->Name(), value, out);
}

void Table::SetDate(const FieldKey& field, Date value) {
  const int index = impl_->KeyField(field);
  char* out = impl_->WritableField(index);
  EncodeDate(impl_->FieldAt(index), impl_->Name(), value, out);
}

void Table::SetInteger(std::string_view field, int64_t value) {
  const int index = impl_->FieldByName(field);
  char* out = impl_->WritableField(index);
  EncodeInteger(impl_->FieldAt(index), impl_->Name(), value, out);
}

void Table::SetDouble(std::string_view field, double value) {
  const int index = impl_->FieldByName(field);
  char* out = impl_->WritableField(index);
  EncodeDouble(impl_->FieldAt(index), impl_->Name(), value, out);
}

void Table::SetAmount(std::string_view field, Amount value) {
  const int index = impl_->FieldByName(field);
  char* out = impl_->WritableField(index);
  EncodeAmount(impl_->FieldAt(index), impl_->Name(), value, out);
}

void Table::SetLogical(std::string_view field, bool value) {
  const int index = impl_->FieldByName(field);
  char* out = impl_->WritableField(index);
  EncodeLogical(impl_->FieldAt(index), impl_->Name(), value, out);
}

void Table::SetDate(std::string_view field, Date value) {
  const int index = impl_->FieldByName(field);
  char* out = impl_->WritableField(index);
  EncodeDate(impl_->FieldAt(index), impl_->Name(), value, out);
}

void Table::CreateIndex(const std::filesystem::path& ntx_path, std::string_view key_expression) {
  impl_->RequireOpen();
  impl_->PostIfNeeded();
  std::string problem;
  auto key = KeyExpression::Parse(key_expression, impl_->layout(), problem);
  if (!key)
    throw Error::Corrupt("не удаётся проиндексировать таблицу " + impl_->Name() + ": " + problem);

  const SortedKeys sorted = SortKeys(impl_->file, *key);

  NtxInfo info;
  info.expression = key->text();
  info.key_length = key->length();
  info.decimals = key->decimals();
  info.max_keys = NtxTree::DefaultMaxKeys(key->length());
  info.version = 1;
  auto index = std::make_unique<IndexState>(
      IndexState{ntx_path,
                 info,
                 std::move(key),
                 NtxTree(info.key_length, NtxTree::WideMaxKeys(info.key_length)),
                 false,
                 IndexState::Folding::kUnknown,
                 {},
                 {}});
  index->tree.BuildSorted(sorted.keys.data(), sorted.recnos.data(), sorted.size());
  WriteNtxFile(*impl_->files, ntx_path, index->info, index->tree);

  std::erase_if(impl_->indexes, [&](const auto& open) { return open->path == ntx_path; });
  impl_->indexes.push_back(std::move(index));
  impl_->order = static_cast<int>(impl_->indexes.size());
  impl_->cursor.version = ~uint64_t{0};
}

void Table::OpenIndex(const std::filesystem::path& ntx_path) {
  impl_->RequireOpen();
  impl_->PostIfNeeded();
  NtxContents contents = ReadNtxFile(*impl_->files, ntx_path, impl_->file.record_count());
  const std::string index_name = ntx_path.filename().string();
  std::string problem;
  auto key = KeyExpression::Parse(contents.info.expression, impl_->layout(), problem);
  if (key && key->length() != contents.info.key_length)
    throw Error::Corrupt("индекс " + index_name + " повреждён: длина его ключа " +
                         std::to_string(contents.info.key_length) + " не совпадает с \"" +
                         key->text() + "\" таблицы " + impl_->Name());
  if (!key && !impl_->file.read_only())
    throw Error::Corrupt("индекс " + index_name + " не удаётся вести: " + problem);
  NtxTree tree = NtxTree::Repacked(contents.tree, NtxTree::WideMaxKeys(contents.info.key_length));
  impl_->indexes.push_back(std::make_unique<IndexState>(IndexState{ntx_path,
                                                                   std::move(contents.info),
                                                                   std::move(key),
                                                                   std::move(tree),
                                                                   false,
                                                                   IndexState::Folding::kUnknown,
                                                                   {},
                                                                   {}}));
}

void Table::CloseIndexes() {
  if (!IsOpen()) return;
  impl_->PostIfNeeded();
  std::exception_ptr failure;
  for (const auto& index : impl_->indexes) {
    try {
      index->Write(*impl_->files);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  impl_->indexes.clear();
  impl_->order = 0;
  impl_->cursor = {};
  if (failure) std::rethrow_exception(failure);
}

void Table::SetOrder(int order) {
  impl_->order = order >= 1 && order <= static_cast<int>(impl_->indexes.size()) ? order : 0;
  impl_->cursor.version = ~uint64_t{0};
}

bool Table::Seek(std::string_view key) {
  impl_->RequireOpen();
  impl_->PostIfNeeded();
  IndexState* index = impl_->Order();
  if (index == nullptr)
    throw Error::Usage("у таблицы " + impl_->Name() + " нет порядка индекса для поиска");
  const std::string_view wanted = Stored(key, impl_->translate, impl_->translated)
                                      .substr(0, static_cast<size_t>(index->info.key_length));
  const NtxTree& tree = index->tree;
  tree.Seek(impl_->cursor, wanted, 0);
  while (!NtxTree::AtEnd(impl_->cursor) && tree.KeyAt(impl_->cursor).starts_with(wanted)) {
    if (impl_->SettleOn(tree.RecnoAt(impl_->cursor))) return true;
    tree.Next(impl_->cursor);
  }
  impl_->SetEnd();
  return false;
}

bool Table::SeekFolded(std::string_view key) {
  impl_->RequireOpen();
  impl_->PostIfNeeded();
  IndexState* index = impl_->Order();
  if (index == nullptr || !index->key)
    throw Error::Usage("у таблицы " + impl_->Name() + " нет порядка индекса для поиска");
  const KeyExpression& expression = *index->key;
  const bool oem = impl_->translate;
  if (index->folding == IndexState::Folding::kUnknown) index->SettleFolding(oem);
  std::string& wanted = impl_->folded_key;
  wanted.assign(
      Stored(key, oem, impl_->translated).substr(0, static_cast<size_t>(expression.length())));
  wanted.resize(static_cast<size_t>(expression.length()), ' ');
  expression.Fold(wanted, oem);
  const NtxTree& folded =
      index->folding == IndexState::Folding::kTreeIsFolded ? index->tree : *index->folded;
  NtxTree::Cursor& at = impl_->folded_cursor;
  folded.Seek(at, wanted, 0);
  // The cursor of the current order does not rest on the found record: Next places it anew.
  impl_->cursor.version = ~uint64_t{0};
  for (; !NtxTree::AtEnd(at) && folded.KeyAt(at) == wanted; folded.Next(at)) {
    if (impl_->SettleOn(folded.RecnoAt(at))) return true;
  }
  impl_->SetEnd();
  return false;
}

void Table::Refresh() {
  if (!IsOpen()) return;
  impl_->file.DropReadAhead();
  if (impl_->state == Impl::State::kBrowsing && impl_->recno > 0) impl_->loaded = false;
}

}  // namespace telmo::dbf
