#include "text/paths.h"

#include <system_error>
#include <vector>

#include "text/codepage.h"
#include "text/platform.h"

namespace telmo {
namespace fs = std::filesystem;
namespace {

// A 1251 name component as a path. Built from UTF-8 code units, so that on Windows the name
// becomes UTF-16 without passing through the machine's ANSI code page.
fs::path PathFrom1251(std::string_view component_1251) {
  return PathFromUtf8(Utf8From1251(component_1251));
}

#ifdef _WIN32
constexpr bool kWindowsRoots = true;
#else
constexpr bool kWindowsRoots = false;
#endif

// The root that `name` begins with, and its length: a root folder ("\", "/"), and on Windows a
// drive ("C:\") or a network share ("\\server\share\"); an empty path for a relative name.
fs::path RootOf(std::string_view name, size_t& length) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  length = 0;
  if (kWindowsRoots && name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    length = name.size() > 2 && separator(name[2]) ? 3 : 2;
    return fs::path(std::string(name.substr(0, 2)) + "\\");
  }
  if (kWindowsRoots && name.size() >= 2 && separator(name[0]) && separator(name[1])) {
    size_t end = 2;
    for (int part = 0; part < 2; ++part) {
      while (end < name.size() && !separator(name[end])) ++end;
      if (part == 0 && end < name.size()) ++end;
    }
    length = end;
    return PathFrom1251(std::string(name.substr(0, end)) + "\\");
  }
  if (!name.empty() && separator(name[0])) {
    length = 1;
    return fs::path("/");
  }
  return fs::path();
}

// The entry of `dir` whose name equals `component` without regard to case, if any. The name as
// written and its lower-case form (the form new files are created under) are tried before the
// folder is scanned.
bool FindEntry(const fs::path& dir, std::string_view component, fs::path& found) {
  std::error_code error;
  for (const fs::path& candidate :
       {dir / PathFrom1251(component), dir / PathFrom1251(LowerLatin(component))}) {
    if (fs::exists(candidate, error)) {
      found = platform::StoredSpelling(candidate);
      return true;
    }
  }
  const std::string wanted = Lower1251(component);
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const fs::path name = it->path().filename();
    if (Lower1251(PathTo1251(name)) == wanted) {
      found = dir / name;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string LowerLatin(std::string_view name_1251) {
  std::string out(name_1251);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

fs::path ResolvePath(std::string_view name_1251) {
  std::vector<std::string_view> components;
  size_t begin = 0;
  fs::path path = RootOf(name_1251, begin);
  for (size_t i = begin; i <= name_1251.size(); ++i) {
    if (i == name_1251.size() || name_1251[i] == '\\' || name_1251[i] == '/') {
      if (i > begin) components.push_back(name_1251.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  bool exists = true;
  for (std::string_view component : components) {
    if (component == "." || component == "..") {
      path /= PathFrom1251(component);
      continue;
    }
    fs::path found;
    if (exists && FindEntry(path.empty() ? fs::path(".") : path, component, found)) {
      path = path.empty() ? found.filename() : found;
    } else {
      exists = false;
      path /= PathFrom1251(component);
    }
  }
  return path;
}

fs::path PathFromUtf8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathTo1251(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return Cp1251(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

bool FileExists(std::string_view name_1251) {
  std::error_code error;
  return fs::exists(ResolvePath(name_1251), error);
}

void CreateFolder(std::string_view name_1251) {
  std::error_code ignored;
  fs::create_directory(ResolvePath(name_1251), ignored);
}

void DeleteFileIgnoringErrors(std::string_view name_1251) {
  std::error_code ignored;
  fs::remove(ResolvePath(name_1251), ignored);
}

bool CopyFileOver(std::string_view from_1251, std::string_view to_1251) {
  return platform::CopyFileReplacing(ResolvePath(from_1251), ResolvePath(to_1251));
}

}  // namespace telmo
