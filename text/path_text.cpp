#include "text/path_text.h"

#include <type_traits>

#include "text/codepage.h"

namespace telmo {
namespace fs = std::filesystem;

std::string LowerLatin(std::string_view name_1251) {
  std::string out(name_1251);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

// A POSIX path's text is its UTF-8 bytes already; on Windows it is UTF-16, converted.
constexpr bool kUtf8Native = std::is_same_v<fs::path::value_type, char>;

// A template, so that only the branch of this platform's path is compiled.
template <typename Path>
std::string Utf8Text(const Path& path) {
  if constexpr (std::is_same_v<typename Path::value_type, char>) {
    return path.native();
  } else {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
  }
}

}  // namespace

fs::path PathFromUtf8(std::string_view utf8) {
  if constexpr (kUtf8Native) {
    return fs::path(std::string(utf8));
  } else {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
  }
}

std::string PathTo1251(const fs::path& path) {
  return Cp1251(PathToUtf8(path));
}

std::string PathToUtf8(const fs::path& path) {
  return Utf8Text(path);
}

std::string QuotedPath(const fs::path& path) {
  return "'" + PathToUtf8(path) + "'";
}

}  // namespace telmo
