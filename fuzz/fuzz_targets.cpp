#include "fuzz/fuzz_targets.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "platform/error.h"
#include "records/put_element.h"
#include "tables/dbf/dbf_file.h"
#include "tables/dbf/ntx_tree.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"
#include "text/line_reader.h"
#include "text/text_utils.h"
#include "text/xml_element.h"

namespace telmo::fuzz {
namespace fs = std::filesystem;
namespace {

// A scratch folder of this process, made once.
const fs::path& ScratchDir() {
  static const testing::ScratchDir dir("fuzz");
  return dir.path();
}

fs::path WriteScratch(const char* name, const uint8_t* data, size_t size) {
  const fs::path path = ScratchDir() / name;
  testing::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  return path;
}

// The archive of the mode harnesses, kept in memory: the built sample archive, copied there once
// per process, and the input file beside it. Each input begins on the archive as copied. Both sit
// at the root under one-letter names: every name a conversion resolves, opens and commits begins
// with the archive's folder, and a short one keeps each such name a small string to build and
// compare.
struct MemoryArchive {
  testing::MemoryFileSystem files;
  fs::path dir;
  fs::path input;
};

MemoryArchive& ModeArchive() {
  static MemoryArchive* archive = [] {
    auto* made = new MemoryArchive();
    const fs::path root = fs::temp_directory_path().root_path();
    made->dir = root / "a";
    made->input = root / "in";
    made->files.CopyFromDisk(fs::path(TELMO_BINARY_DIR) / "sample-archive", made->dir);
    made->files.Snapshot();
    return made;
  }();
  return *archive;
}

// The modes of the mode table, in its order, whose detect markers are XML (`xml`) or
// lines of text (not `xml`). A mode without markers converts nothing and is in neither list.
std::vector<const ImportMode*> ModesWithMarkers(bool xml) {
  std::vector<const ImportMode*> modes;
  for (const ImportMode& mode : ImportModes()) {
    const bool marked =
        std::any_of(mode.markers.begin(), mode.markers.end(), [xml](const DetectMarker& marker) {
          const bool xml_marker = marker.kind == MarkerKind::kXmlElement ||
                                  marker.kind == MarkerKind::kXmlStartTag ||
                                  marker.kind == MarkerKind::kXmlAttributes;
          return xml_marker == xml;
        });
    if (marked) modes.push_back(&mode);
  }
  return modes;
}

// The bound of the tables' cache in the mode harnesses: an input of a few hundred records fills
// it, so its evictions are fuzzed too, and no table takes the memory of a full one.
constexpr size_t kFuzzCacheBytes = 64 * 1024;

void RunModeOn(const ImportMode& mode, const uint8_t* data, size_t size) {
  MemoryArchive& archive = ModeArchive();
  archive.files.Put(archive.input, std::string_view(reinterpret_cast<const char*>(data), size));
  const size_t cache_bytes = dbf::DbfFile::SetCacheLimit(kFuzzCacheBytes);
  try {
    Program program = LoadProgram(archive.dir, archive.files);
    testing::FakeView view;
    view.chosen = archive.input;
    RunImportMode(mode, view, program);
  } catch (const Error&) {
    // A clear error that ends the run is an allowed outcome.
  }
  dbf::DbfFile::SetCacheLimit(cache_bytes);
  // What the run wrote goes with the input, so the next input finds the archive as copied.
  archive.files.Restore();
}

// A small table with the field kinds the converters write into.
// The workspace of the harnesses' tables, for the process's length.
Workspace& FuzzWorkspace() {
  static Workspace workspace;
  return workspace;
}

const fs::path& SmallTable() {
  static const fs::path path = [] {
    Workspace& workspace = FuzzWorkspace();
    const fs::path p = ScratchDir() / "small.dbf";
    dbf::CreateTable(workspace, p,
                     {{"SURNAME", dbf::FieldType::kCharacter, 25, 0},
                      {"NAME", dbf::FieldType::kCharacter, 17, 0},
                      {"PATRON", dbf::FieldType::kCharacter, 20, 0},
                      {"MAN", dbf::FieldType::kLogical, 1, 0},
                      {"DAT_BORN", dbf::FieldType::kDate, 8, 0},
                      {"SUMMA", dbf::FieldType::kNumeric, 15, 2},
                      {"FACE_PI", dbf::FieldType::kNumeric, 6, 0}});
    return p;
  }();
  return path;
}

// Drives an index tree of small pages through inserts and erases taken from the bytes, three per
// change, and checks its invariants after every change and its entries against a plain model.
void TreeOperations(const uint8_t* data, size_t size) {
  dbf::NtxTree tree(2, 4);
  std::set<std::pair<std::string, uint32_t>> model;
  for (size_t i = 0; i + 2 < size; i += 3) {
    const std::string key{static_cast<char>(data[i] & 0x0F), static_cast<char>(data[i + 1] & 3)};
    const uint32_t recno = (data[i + 2] & 0x7F) + 1u;  // records are counted from 1
    const auto found = model.find({key, recno});
    if ((data[i + 2] & 0x80) != 0) {
      if (tree.Erase(key, recno) != (found != model.end())) __builtin_trap();
      if (found != model.end()) model.erase(found);
    } else if (found == model.end()) {
      tree.Insert(key, recno);
      model.emplace(key, recno);
    }
    if (!tree.CheckInvariants().empty()) __builtin_trap();
  }
  auto expected = model.begin();
  for (auto cursor = tree.First(); !dbf::NtxTree::AtEnd(cursor); tree.Next(cursor), ++expected) {
    if (expected == model.end() || tree.KeyAt(cursor) != expected->first ||
        tree.RecnoAt(cursor) != expected->second) {
      __builtin_trap();
    }
  }
  if (expected != model.end()) __builtin_trap();
}

}  // namespace

void LineReaderTarget(const uint8_t* data, size_t size) {
  const fs::path path = WriteScratch("lines", data, size);
  LineReader reader;
  reader.Open(telmo::platform::SystemFileSystem(), path);
  // The same bytes cut in memory give the same lines.
  const std::vector<std::string_view> in_memory =
      SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string line;
  size_t total = 0;
  size_t count = 0;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    if (line.find('\r') != std::string::npos) __builtin_trap();  // CR always ends a line
    if (count >= in_memory.size() || in_memory[count] != line) __builtin_trap();
    ++count;
    total += line.size() + 1;
  }
  if (count != in_memory.size()) __builtin_trap();
  if (total > size + 1) __builtin_trap();

  // The count's pass tells the code page from the bytes that are read; read as UTF-8, every line
  // is its bytes converted (a byte-order mark that opens the file aside).
  const std::string_view readable =
      ReadableText(std::string_view(reinterpret_cast<const char*>(data), size));
  Utf8Check check;
  reader.Open(telmo::platform::SystemFileSystem(), path);
  reader.SkipLines(&check);
  if (check.Utf8WithCyrillic(false) != IsUtf8WithCyrillic(readable, false)) __builtin_trap();
  reader.Open(telmo::platform::SystemFileSystem(), path, LineEndOf(readable), LineCoding::kUtf8);
  for (size_t i = 0; i < in_memory.size(); ++i) {
    if (reader.AtEnd()) __builtin_trap();
    reader.ReadLine(line);
    const std::string expected =
        i == 0 ? Cp1251FromUtf8Text(in_memory[i]) : Cp1251FromUtf8(in_memory[i]);
    if (line != expected) __builtin_trap();
  }
  if (!reader.AtEnd()) __builtin_trap();
}

void SplitCommaLineTarget(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  LineItems items;
  SplitCommaLine(line, items);
  // The items in order hold the converted line without its commas and quotes.
  std::string joined;
  for (const std::string& item : items) joined += item;
  std::string expected = DosToWin(line);
  if (expected.size() != size) __builtin_trap();
  std::erase_if(expected, [](char c) { return c == ',' || c == '"'; });
  if (joined != expected) __builtin_trap();
  ClearLineItemsInPlace(items);
}

void ElementTarget(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t nul = bytes.find('\0');
  const std::string_view tag = bytes.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos ? "" : bytes.substr(nul + 1);
  // The map of the text answers as the plain search does.
  const ElementMap map(text);
  const TextPart mapped(map);
  if (mapped.Find(tag) != FindElement(text, tag)) __builtin_trap();
  if (mapped.Has(tag) != HasElement(text, tag)) __builtin_trap();
  // So does a map kept from input to input, as the converters keep theirs, for the text and a part.
  static ElementMap kept;
  kept.Reset(text);
  if (TextPart(kept).Find(tag) != FindElement(text, tag)) __builtin_trap();
  const size_t half = text.size() / 2;
  if (TextPart(kept, half, text.size()).Find(tag) != FindElement(text.substr(half), tag))
    __builtin_trap();
  if (FullNameKey(mapped).size() != 62 || StoredNameKey(mapped, true).size() != 62)
    __builtin_trap();
  static dbf::Table* table = [] {
    auto* t = new dbf::Table();
    t->Open(FuzzWorkspace(), SmallTable());
    t->SetTranslate(true);
    t->CreateIndex(ScratchDir() / "small.ntx", "SURNAME+NAME+PATRON");
    return t;
  }();
  static const std::array<std::pair<dbf::FieldKey, int>, 7> kFields = {
      {{dbf::FieldKey("SURNAME"), 20},
       {dbf::FieldKey("MAN"), 0},
       {dbf::FieldKey("MAN"), -4},
       {dbf::FieldKey("DAT_BORN", /*optional=*/true), -1},
       {dbf::FieldKey("SUMMA"), -2},
       {dbf::FieldKey("FACE_PI"), -3},
       {dbf::FieldKey("FACE_PI"), -2}}};
  const auto& [field, code] = kFields[size % kFields.size()];
  PutElement(*table, mapped, tag, field, code, (size & 1) != 0);
  table->Post();
  if (table->RecordCount() > 1) __builtin_trap();  // the edit-state rule never adds a second
  table->Seek(StoredNameKey(mapped, false));
  table->GoTop();  // the next input edits the one record again
}

void XmlModesTarget(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static const std::vector<const ImportMode*> kModes = ModesWithMarkers(/*xml=*/true);
  RunModeOn(*kModes[data[0] % kModes.size()], data + 1, size - 1);
}

void TextModesTarget(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static const std::vector<const ImportMode*> kModes = ModesWithMarkers(/*xml=*/false);
  RunModeOn(*kModes[data[0] % kModes.size()], data + 1, size - 1);
}

void EngineFilesTarget(const uint8_t* data, size_t size) {
  Workspace workspace;
  if (size == 0) return;
  const uint8_t kind = data[0] % 4;
  if (kind == 3) return TreeOperations(data + 1, size - 1);
  const fs::path file = WriteScratch("engine_file", data + 1, size - 1);
  try {
    if (kind == 0) {
      const fs::path created = ScratchDir() / "created";
      dbf::CreateTableFrom(workspace, created, file);
      dbf::Table table;
      table.Open(workspace, created.string() + ".dbf");
      table.Append();
      for (int i = 0; i < table.FieldCount(); ++i) table.SetText(i, "1");
      table.Post();
      table.Close();
    } else if (kind == 1) {
      dbf::Table table;
      table.Open(workspace, file);
      table.SetTranslate(true);
      table.SetDeleted(true);
      int visited = 0;
      for (table.GoTop(); !table.Eof() && visited < 10000; table.Next(), ++visited) {
        for (int i = 0; i < table.FieldCount(); ++i) table.GetText(i);
      }
    } else {
      dbf::Table table;
      table.Open(workspace, SmallTable(), /*read_only=*/true);
      table.OpenIndex(file);
      table.SetOrder(1);
      table.Seek("A");
      int visited = 0;
      for (table.GoTop(); !table.Eof() && visited < 10000; table.Next(), ++visited) {
        table.GetText(0);
      }
    }
  } catch (const Error&) {
    // A damaged file is reported as an error naming it.
  }
}

Target TargetByName(std::string_view name) {
  if (name == "line_reader") return LineReaderTarget;
  if (name == "split_comma_line") return SplitCommaLineTarget;
  if (name == "element") return ElementTarget;
  if (name == "xml_modes") return XmlModesTarget;
  if (name == "text_modes") return TextModesTarget;
  if (name == "engine_files") return EngineFilesTarget;
  return nullptr;
}

}  // namespace telmo::fuzz
