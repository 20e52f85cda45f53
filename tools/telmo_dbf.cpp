// telmo-dbf: shows a table, or checks an index against its table.
//   telmo-dbf show FILE.DBF
//   telmo-dbf check FILE.DBF INDEX.NTX
// Output is UTF-8 (table text is stored in code page 866). Exit code 0 when the command
// succeeds (and the index is sound), 1 otherwise, with the reason on standard error.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/platform.h"
#include "tables/dbf/index_check.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "text/codepage.h"

namespace {

int Usage() {
  std::cerr << "usage: telmo-dbf show FILE.DBF\n"
               "       telmo-dbf check FILE.DBF INDEX.NTX\n";
  return 1;
}

int Show(telmo::Workspace& workspace, const std::filesystem::path& dbf_path) {
  telmo::dbf::Table table;
  table.Open(workspace, dbf_path, true);
  table.SetTranslate(true);
  std::cout << "Table " << table.name() << ": " << table.RecordCount() << " records, "
            << table.FieldCount() << " fields\n";
  for (int i = 0; i < table.FieldCount(); ++i) {
    const telmo::dbf::FieldDef& field = table.Field(i);
    std::cout << "  " << field.name << ' ' << static_cast<char>(field.type) << ' ' << field.length;
    if (field.decimals > 0) std::cout << '.' << field.decimals;
    std::cout << '\n';
  }
  std::cout << "RECNO\tDEL";
  for (int i = 0; i < table.FieldCount(); ++i) std::cout << '\t' << table.Field(i).name;
  std::cout << '\n';
  for (table.GoTop(); !table.Eof(); table.Next()) {
    std::cout << table.RecNo() << '\t' << (table.Deleted() ? "*" : "");
    for (int i = 0; i < table.FieldCount(); ++i)
      std::cout << '\t' << telmo::Utf8From1251(table.GetText(i));
    std::cout << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    telmo::platform::UseUtf8Console();
    // The arguments in UTF-8 (on Windows read as wide text); paths are made from them as such.
    const std::vector<std::string> args = telmo::platform::Utf8Arguments(argc, argv);
    telmo::Workspace workspace;
    if (args.size() == 3 && args[1] == "show") return Show(workspace, telmo::PathFromUtf8(args[2]));
    if (args.size() == 4 && args[1] == "check") {
      const auto problems = telmo::dbf::CheckIndex(workspace, telmo::PathFromUtf8(args[2]),
                                                   telmo::PathFromUtf8(args[3]));
      for (const std::string& problem : problems) std::cerr << args[3] << ": " << problem << '\n';
      if (!problems.empty()) return 1;
      std::cout << "OK\n";
      return 0;
    }
    return Usage();
  } catch (const std::exception& error) {
    std::cerr << "telmo-dbf: " << error.what() << '\n';
    return 1;
  }
}
