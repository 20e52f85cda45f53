// Creating tables: an empty table from a list of fields, or from a structure-extended table.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "platform/error.h"
#include "tables/dbf/dbf_file.h"
#include "tables/dbf/dbf_format.h"
#include "tables/dbf/table.h"
#include "text/path_text.h"

namespace telmo::dbf {

// Makes empty tables, either straight from a field list or from the rows of another table, one row
// per field. CreateTableFrom has ReadStructure turn those rows into a field list and passes it to
// CreateTable, which both routes share. The four columns given here serve ReadStructure only by
// name: their types and widths are not compared with those of the file it reads.
std::vector<FieldDef> StructureFields() {
  return {{"FIELD_NAME", FieldType::kCharacter, 10, 0},
          {"FIELD_TYPE", FieldType::kCharacter, 1, 0},
          {"FIELD_LEN", FieldType::kNumeric, 3, 0},
          {"FIELD_DEC", FieldType::kNumeric, 3, 0}};
}

void CreateTable(TableFiles& tables, const std::filesystem::path& dbf_path,
                 const std::vector<FieldDef>& fields) {
  // Checked before DbfFile::Create, so a bad list throws before creation starts.
  if (auto problem = FieldsProblem(fields))
    throw Error::Corrupt("не удаётся создать таблицу " + dbf_path.filename().string() + ": " +
                         *problem);
  DbfFile::Create(tables, dbf_path, LayoutOf(fields)).Close();
}

namespace {

// Blank text counts as 0, so a row may leave its decimals empty. A sign, point or inner blank
// gives nullopt: "12" yields 12, "-1" and "1.5" yield nothing.
std::optional<int> SmallNumber(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // At most five digits get here, 99999 at the largest, so stoi cannot overflow.
  return std::stoi(std::string(text));
}

// The fields a structure-extended table describes; nullopt when it is not one or describes none.
std::optional<std::vector<FieldDef>> ReadStructure(TableFiles& tables,
                                                   const std::filesystem::path& structure_file) {
  Table structure;
  structure.Open(tables, structure_file, true);
  for (const FieldDef& expected : StructureFields())
    if (!structure.HasField(expected.name)) return std::nullopt;
  // Open has already settled on record 1 with deleted rows still visible; GoTop below settles
  // again, now passing over them.
  structure.SetDeleted(true);
  std::vector<FieldDef> fields;
  for (structure.GoTop(); !structure.Eof(); structure.Next()) {
    FieldDef field;
    for (const char c : structure.GetText("FIELD_NAME"))
      field.name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string type = structure.GetText("FIELD_TYPE");
    const auto length = SmallNumber(structure.GetText("FIELD_LEN"));
    const auto decimals = SmallNumber(structure.GetText("FIELD_DEC"));
    // One unusable row rejects the whole structure, since skipping it would silently drop a
    // column.
    if (type.size() != 1 || !length || !decimals) return std::nullopt;
    const std::optional<FieldType> field_type =
        FieldTypeFromLetter(static_cast<char>(std::toupper(static_cast<unsigned char>(type[0]))));
    if (!field_type) return std::nullopt;
    field.type = *field_type;
    field.length = *length;
    field.decimals = *decimals;
    fields.push_back(std::move(field));
  }
  if (fields.empty() || FieldsProblem(fields)) return std::nullopt;
  return fields;
}

}  // namespace

void CreateTableFrom(TableFiles& tables, const std::filesystem::path& table_path_without_extension,
                     const std::filesystem::path& structure_file) {
  // The extension is appended, not replaced: "data.v2" becomes "data.v2.dbf".
  std::filesystem::path target = table_path_without_extension;
  target += ".dbf";
  const std::string structure = "Файл структуры " + QuotedPath(structure_file);
  try {
    platform::FileSystem::Kind kind;
    // Asked first so that a missing file gets its own message, apart from an unreadable one.
    if (const std::error_code error = tables.files().KindOf(structure_file, kind)) {
      if (error == std::errc::no_such_file_or_directory)
        throw Error::Io("Нет файла структуры " + QuotedPath(structure_file));
      throw FileError(error, structure + " не читается");
    }
    std::optional<std::vector<FieldDef>> fields;
    try {
      fields = ReadStructure(tables, structure_file);
    } catch (const Error& error) {
      // A misuse of the engine is no fault of the structure file.
      if (error.kind() == ErrorKind::kUsage) throw;
      throw Error(error.kind(),
                  structure + (error.kind() == ErrorKind::kIo ? " не читается: " : " повреждён: ") +
                      error.what());
    }
    if (!fields) throw Error::Corrupt(structure + " не описывает таблицу");
    CreateTable(tables, target, *fields);
  } catch (const Error& error) {
    // This also runs when reading the structure failed, before CreateTable was reached.
    if (error.kind() != ErrorKind::kUsage) tables.RemoveFile(target);
    throw;
  }
}

}  // namespace telmo::dbf
