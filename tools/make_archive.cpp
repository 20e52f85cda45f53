// make-archive SRC OUT: builds a working archive folder from its text sources.
//   X.str.def  ("NAME TYPE LEN DEC" per line, '#' starts a comment) -> the structure file X.str
//   X.def + X.csv (UTF-8; first line the field names; values comma-separated, optionally in
//              double quotes, "" inside quotes for a quote) -> the table X.DBF, text in 866;
//              a X.def without X.csv gives an empty table
//   *.ini      -> copied from UTF-8 to Windows-1251
//   any other file is copied as it is.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"
#include "tables/dbf/dbf_format.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "text/codepage.h"

namespace fs = std::filesystem;
using telmo::Error;
using telmo::dbf::FieldDef;
using telmo::dbf::FieldType;
using telmo::dbf::FieldTypeFromLetter;

namespace {

// The size test comes first: with a longer `tail` the subtraction would wrap around and substr
// would throw. The comparison is case-sensitive.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Binary mode keeps the bytes exactly as they are on disk; Lines drops the '\r' of a line end
// where text is wanted.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error::Io("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // The flush brings out a late write error while it can still be reported; the destructor would
  // lose it. A file that could not be opened is caught here too, as its stream is already in a
  // failed state.
  if (!out.flush()) throw Error::Io("cannot write " + path.string());
}

// Empty lines are kept, so an index in the result plus one is the line number in the file. A line
// end at the very end of the text adds no further line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The fields of a definition file: one "NAME TYPE LEN [DEC]" per line.
std::vector<FieldDef> ReadDefinition(const fs::path& path) {
  std::vector<FieldDef> fields;
  int number = 0;
  for (const std::string& raw : Lines(ReadFile(path))) {
    // Counted before blank and comment lines are skipped, so that error messages name the real
    // line of the file.
    ++number;
    const std::string line = raw.substr(0, raw.find('#'));
    std::istringstream words(line);
    std::string name;
    std::string type;
    if (!(words >> name)) continue;
    FieldDef field;
    field.name = name;
    if (!(words >> type >> field.length) || type.size() != 1)
      throw Error::Corrupt(path.string() + ":" + std::to_string(number) +
                           ": expected NAME TYPE LEN DEC");
    // DEC may be left out, as for a text field; it then counts as 0.
    if (!(words >> field.decimals)) field.decimals = 0;
    const std::optional<FieldType> field_type = FieldTypeFromLetter(type[0]);
    if (!field_type)
      throw Error::Corrupt(path.string() + ":" + std::to_string(number) + ": unknown type " + type);
    field.type = *field_type;
    fields.push_back(field);
  }
  return fields;
}

// Reads one line with a single state, inside or outside quotes. `a,"b,""c"""` gives the two values
// `a` and `b,"c"`. There is at least one value, even for an empty line, and a comma at the end
// adds an empty one. A quoted value cannot hold a line end, since the text was split into lines
// before.
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> values(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote has to be tested before a single one, which would close the value; the
      // extra step passes over its second half.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        values.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        values.back() += c;
      }
    } else if (c == '"') {
      // A quote opens anywhere in a value, not only at its start: `ab"c,d"` reads as `abc,d`.
      quoted = true;
    } else if (c == ',') {
      values.emplace_back();
    } else {
      values.back() += c;
    }
  }
  return values;
}

// The structure file is itself a table, with one record for each field of the definition, in the
// order of its lines.
void WriteStructureFile(telmo::Workspace& workspace, const fs::path& definition,
                        const fs::path& target) {
  const std::vector<FieldDef> fields = ReadDefinition(definition);
  telmo::dbf::CreateTable(workspace, target, telmo::dbf::StructureFields());
  telmo::dbf::Table table;
  table.Open(workspace, target);
  for (const FieldDef& field : fields) {
    table.Append();
    table.SetText("FIELD_NAME", field.name);
    table.SetText("FIELD_TYPE", std::string(1, static_cast<char>(field.type)));
    table.SetInteger("FIELD_LEN", field.length);
    table.SetInteger("FIELD_DEC", field.decimals);
  }
  table.Close();
}

void WriteTable(telmo::Workspace& workspace, const fs::path& definition,
                const std::optional<fs::path>& csv, const fs::path& target) {
  telmo::dbf::CreateTable(workspace, target, ReadDefinition(definition));
  telmo::dbf::Table table;
  table.Open(workspace, target);
  // The rows below are given in Windows-1251, while the table holds its text in 866.
  table.SetTranslate(true);
  if (csv) {
    const std::vector<std::string> lines = Lines(ReadFile(*csv));
    if (lines.empty()) throw Error::Corrupt(csv->string() + ": no header line");
    const std::vector<std::string> names = SplitCsv(lines.front());
    // The header is checked before the first row is added. Values are set by field name, so the
    // columns may come in any order and may leave fields out.
    for (const std::string& name : names)
      if (!table.HasField(name))
        throw Error::Corrupt(csv->string() + ": the column " + name + " is not a field of " +
                             target.filename().string());
    for (size_t row = 1; row < lines.size(); ++row) {
      // A blank line is no record. In a table with one column, a record with an empty value is
      // therefore written as `""`.
      if (lines[row].empty()) continue;
      const std::vector<std::string> values = SplitCsv(lines[row]);
      if (values.size() != names.size())
        throw Error::Corrupt(csv->string() + ":" + std::to_string(row + 1) + ": expected " +
                             std::to_string(names.size()) + " values");
      table.Append();
      for (size_t i = 0; i < names.size(); ++i) table.SetText(names[i], telmo::Cp1251(values[i]));
    }
  }
  table.Close();
}

void Build(const fs::path& source, const fs::path& output) {
  telmo::Workspace workspace;
  fs::create_directories(output);
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    const fs::path relative = fs::relative(entry.path(), source);
    const fs::path target = output / relative;
    // The iterator gives a folder before what it holds, so the target folder exists by the time
    // its files are written.
    if (entry.is_directory()) {
      fs::create_directories(target);
      continue;
    }
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    // Tested before ".def", which such a name also ends with. Dropping the last extension turns
    // X.str.def into X.str.
    if (EndsWith(name, ".str.def")) {
      WriteStructureFile(workspace, entry.path(), fs::path(target).replace_extension());
    } else if (EndsWith(name, ".def")) {
      fs::path csv = entry.path();
      // The rows are looked for beside the definition in the source folder, while the table goes
      // to the matching place in the output.
      csv.replace_extension(".csv");
      fs::path table = target;
      table.replace_extension(".DBF");
      WriteTable(workspace, entry.path(),
                 fs::exists(csv) ? std::optional<fs::path>(csv) : std::nullopt, table);
    } else if (EndsWith(name, ".csv") &&
               fs::exists(fs::path(entry.path()).replace_extension(".def"))) {
      continue;  // the rows of a table built from its .def
    } else if (EndsWith(name, ".ini") || EndsWith(name, ".INI")) {
      // Only these two spellings are converted; a name ending in ".Ini" falls through to the plain
      // copy.
      WriteFile(target, telmo::Cp1251(ReadFile(entry.path())));
    } else {
      telmo::ThrowIfFailed(workspace.files().Copy(entry.path(), target),
                           "cannot copy " + entry.path().string() + " to " + target.string());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make-archive SRC OUT\n";
    return 1;
  }
  try {
    Build(argv[1], argv[2]);
    return 0;
  } catch (const std::exception& error) {
    // The first error ends the build, and what was written before it stays in the output folder.
    std::cerr << "make-archive: " << error.what() << '\n';
    return 1;
  }
}
