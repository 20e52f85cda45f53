// The settings file is kept as its lines, so that everything the program does not write (other
// sections and keys, comments, blank and unrecognised lines, repeated keys) is saved back
// byte for byte. A line is a section header ("[name]"), a comment (";..."), a key line
// ("name=value") or anything else. As with the Windows profile functions, the first section and
// the first key of a name are the ones read and written.
#include "run/settings.h"

#include <limits>
#include <optional>
#include <vector>

#include "files/atomic_file.h"
#include "files/folder_lock.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "text/codepage.h"
#include "text/path_text.h"
#include "text/text_utils.h"

namespace telmo {

namespace {

constexpr size_t kMaxValueLength = 1023;

struct IniLines {
  std::vector<std::string> lines;  // without their line ends
  std::string newline = "\r\n";    // the file's own line end, CR LF for a new file
};

// Names and values are read without the blanks and tabs around them.
constexpr std::string_view kBlankOrTab = " \t";

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower1251(a[i]) != Lower1251(b[i])) return false;
  }
  return true;
}

// The section name of a header line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line, kBlankOrTab);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  const size_t close = line.find(']');
  return Trim(line.substr(0, close), kBlankOrTab);
}

struct KeyLine {
  std::string_view name;
  size_t value_start;  // offset of the value within the line
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const std::string_view trimmed = Trim(line, kBlankOrTab);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(line.substr(0, equals), kBlankOrTab), equals + 1};
}

// The file's bytes, or nullopt when it is missing.
std::optional<std::string> ReadBytes(platform::FileSystem& files,
                                     const std::filesystem::path& path) {
  std::string data;
  const std::error_code error = files.ReadWhole(path, data);
  if (error == std::errc::no_such_file_or_directory) return std::nullopt;
  ThrowIfFailed(error, "не удаётся прочитать файл настроек " + QuotedPath(path));
  return data;
}

IniLines Parse(const std::string& data) {
  IniLines ini;
  const size_t first_lf = data.find('\n');
  if (first_lf != std::string::npos && (first_lf == 0 || data[first_lf - 1] != '\r')) {
    ini.newline = "\n";
  }
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    size_t line_end = end;
    if (line_end > start && data[line_end - 1] == '\r') --line_end;
    ini.lines.emplace_back(data, start, line_end - start);
    start = end + 1;
  }
  return ini;
}

IniLines Load(platform::FileSystem& files, const std::filesystem::path& path) {
  return Parse(ReadBytes(files, path).value_or(""));
}

std::string Serialized(const IniLines& ini) {
  std::string data;
  for (const std::string& line : ini.lines) {
    data += line;
    data += ini.newline;
  }
  return data;
}

// Lines [begin, end) of the first section named `section`: begin is its header line.
struct SectionRange {
  size_t begin;
  size_t end;
};

std::optional<SectionRange> FindSection(const IniLines& ini, std::string_view section) {
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    const std::optional<std::string_view> name = SectionName(ini.lines[i]);
    if (!name || !SameName(*name, section)) continue;
    size_t end = i + 1;
    while (end < ini.lines.size() && !SectionName(ini.lines[end])) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

// The index of the first line of the section that holds `key`.
std::optional<size_t> FindKey(const IniLines& ini, const SectionRange& range,
                              std::string_view key) {
  for (size_t i = range.begin + 1; i < range.end; ++i) {
    const std::optional<KeyLine> key_line = ParseKeyLine(ini.lines[i]);
    if (key_line && SameName(key_line->name, key)) return i;
  }
  return std::nullopt;
}

// A value as the profile functions return it: trimmed, and without one pair of enclosing quotes.
std::string_view StoredValue(std::string_view line, size_t value_start) {
  std::string_view value = Trim(line.substr(value_start), kBlankOrTab);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Reads an optionally signed decimal or (after "0x") hexadecimal whole number that fits in 32
// bits, as the profile's integer reading does; nullopt for anything else.
std::optional<int64_t> ParseProfileInteger(std::string_view text) {
  int base = 10;
  bool negative = false;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    if (value > kLimit + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > kLimit || value < -kLimit - 1) return std::nullopt;
  return value;
}

}  // namespace

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  const IniLines ini = Load(*files_, path_);
  std::string_view value = default_value;
  if (const std::optional<SectionRange> range = FindSection(ini, section)) {
    if (const std::optional<size_t> line = FindKey(ini, *range, key)) {
      value = StoredValue(ini.lines[*line], ParseKeyLine(ini.lines[*line])->value_start);
    }
  }
  return std::string(value.substr(0, kMaxValueLength));
}

int64_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int64_t default_value) const {
  const std::string text = ReadString(section, key, "");
  return ParseProfileInteger(text).value_or(default_value);
}

template <typename Change>
void IniFile::Rewrite(const Change& change) {
  const FolderLock lock(*files_, path_.parent_path(), FolderLock::Purpose::kSettingsWrite);
  std::optional<std::string> bytes = ReadBytes(*files_, path_);
  IniLines ini = Parse(bytes.value_or(""));
  if (!change(ini)) return;
  std::string data = Serialized(ini);
  // Replaced whole, so that no reader and no failed or killed run finds it half-written.
  WriteFileAtomically(*files_, path_, data);
  if (!before_writes_) before_writes_ = std::move(bytes);
  after_writes_ = std::move(data);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string safe_key = OneLine(key);
  const std::string safe_value = OneLine(value);
  Rewrite([&](IniLines& ini) {
    if (const std::optional<SectionRange> range = FindSection(ini, section)) {
      if (const std::optional<size_t> index = FindKey(ini, *range, safe_key)) {
        std::string& line = ini.lines[*index];
        line.erase(ParseKeyLine(line)->value_start);
        line += safe_value;
      } else {
        size_t insert_at = range->begin + 1;
        for (size_t i = range->begin + 1; i < range->end; ++i) {
          if (ParseKeyLine(ini.lines[i])) insert_at = i + 1;
        }
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(insert_at),
                         safe_key + "=" + safe_value);
      }
    } else {
      ini.lines.push_back("[" + OneLine(section) + "]");
      ini.lines.push_back(safe_key + "=" + safe_value);
    }
    return true;
  });
}

void IniFile::EraseSection(std::string_view section) {
  Rewrite([&](IniLines& ini) {
    const std::optional<SectionRange> range = FindSection(ini, section);
    if (!range) return false;
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(range->begin),
                    ini.lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    return true;
  });
}

void IniFile::RemoveLeftovers() {
  const std::filesystem::path folder = path_.parent_path();
  const FolderLock lock(*files_, folder, FolderLock::Purpose::kSettingsWrite);
  std::vector<std::filesystem::path> names;
  if (files_->List(folder.empty() ? std::filesystem::path(".") : folder, names)) return;
  for (const std::filesystem::path& name : names) {
    if (IsAbandonedTemporary(name, path_))
      ThrowIfFailed(files_->Remove(folder / name), "не удаётся удалить " + QuotedPath(folder / name));
  }
}

bool IniFile::UndoWrites() {
  if (!before_writes_) return true;
  const FolderLock lock(*files_, path_.parent_path(), FolderLock::Purpose::kSettingsWrite);
  if (ReadBytes(*files_, path_) != after_writes_) return false;
  if (*before_writes_) {
    WriteFileAtomically(*files_, path_, **before_writes_);
  } else {
    ThrowIfFailed(files_->Remove(path_), "не удаётся удалить файл настроек " + QuotedPath(path_));
  }
  before_writes_.reset();
  return true;
}

}  // namespace telmo
