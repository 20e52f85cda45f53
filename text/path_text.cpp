#include "text/path_text.h"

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

fs::path PathFromUtf8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathTo1251(const fs::path& path) {
  return Cp1251(PathToUtf8(path));
}

std::string PathToUtf8(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string QuotedPath(const fs::path& path) {
  return "'" + PathToUtf8(path) + "'";
}

}  // namespace telmo
