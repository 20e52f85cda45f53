#include "run/program.h"

#include <chrono>
#include <cstdlib>

#include "files/paths.h"
#include "platform/error.h"
#include "platform/platform.h"
#include "text/codepage.h"

namespace telmo {

namespace {

// The folder as text without a trailing separator; a root folder keeps its separator.
std::string FolderText(const std::filesystem::path& archive_dir) {
  std::filesystem::path folder = std::filesystem::absolute(archive_dir).lexically_normal();
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return PathTo1251(folder);
}

// The clock, unless TELMO_RANDOM_SEED names a number: two builds given the same seed draw the
// same UNIC values, so their outputs can be compared byte for byte.
std::mt19937::result_type RandomSeed() {
  if (const char* seed = std::getenv("TELMO_RANDOM_SEED"); seed != nullptr && *seed != '\0') {
    return static_cast<std::mt19937::result_type>(std::strtoul(seed, nullptr, 10));
  }
  return static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace

std::filesystem::path ExecutableFolder(const std::string& program) {
  const std::filesystem::path self = platform::ExecutablePath();
  if (!self.empty()) return self.parent_path();
  return std::filesystem::absolute(PathFromUtf8(program)).parent_path();
}

Program LoadProgram(const std::filesystem::path& archive_dir, platform::FileSystem& files) {
  Program program;
  program.files = &files;
  program.folder = FolderText(archive_dir);
  program.path = program.folder + "\\";
  program.settings =
      std::make_unique<IniFile>(FileSession(files).Resolve(program.path + "TELMO.INI"), files);
  program.report_year = std::to_string(program.settings->ReadInteger("Main", "OtchGod", 7) + 1998);
  program.random.seed(RandomSeed());
  return program;
}

void RequireArchiveFolder(const Program& program) {
  platform::FileSystem& files = *program.files;
  FileSession session(files);
  const std::string folder = "'" + Utf8From1251(program.folder) + "'";
  if (!files.IsFolder(session.Resolve(program.folder))) {
    throw Error::Io("нет папки архива " + folder);
  }
  if (files.IsFile(session.Resolve(program.path + "TELMO.INI")) ||
      files.IsFolder(session.Resolve(program.path + "main"))) {
    return;
  }
  throw Error::Io("папка " + folder + " — не архив TELMO: в ней нет ни TELMO.INI, ни папки main");
}

}  // namespace telmo
