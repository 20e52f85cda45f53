#include "app/command_line.h"

#include <utility>

#include "app/modes.h"

namespace telmo {

namespace {

// The width of the usage text, in characters.
constexpr size_t kUsageWidth = 80;

// An option that takes a value, and the member of CommandLine that keeps it.
struct ValueOption {
  std::string_view name;
  std::string_view value;  // what the value names, for the usage error
  std::optional<std::string> CommandLine::*field;
  std::string_view usage;  // its line of the usage text (UTF-8)
};

constexpr ValueOption kValueOptions[] = {
    {"--input", "путь к файлу", &CommandLine::input,
     "  --input FILE     пакетный запуск на этом файле: без окна и без выбора файла"},
    {"--archive", "путь к папке", &CommandLine::archive,
     "  --archive DIR    папка архива (без него папка программы)"},
    {"--summary", "путь к файлу", &CommandLine::summary,
     "  --summary JSON   записать в этот файл отчёт пакетного запуска"},
};

// The option that `words[at]` gives, with its value when it has one; `at` then stands on the
// last word used. nullptr for a word that is no known option.
const ValueOption* ReadOption(std::span<const std::string> words, size_t& at,
                              std::optional<std::string>& value) {
  const std::string& word = words[at];
  for (const ValueOption& option : kValueOptions) {
    if (word == option.name) {
      if (at + 1 < words.size() && !words[at + 1].starts_with('-')) value = words[++at];
      return &option;
    }
    if (word.starts_with(option.name) && word.size() > option.name.size() &&
        word[option.name.size()] == '=') {
      value = word.substr(option.name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

// `words` joined by blanks into lines of at most kUsageWidth characters (a longer word stands
// alone), each ended by a line end.
std::string FilledLines(const std::vector<std::string>& words) {
  std::string text;
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty() && line.size() + 1 + word.size() > kUsageWidth) {
      text += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  return text + line + "\n";
}

}  // namespace

bool IsHelpWord(std::string_view word) {
  return word == "-h" || word == "--help";
}

std::string OptionsUsage() {
  std::string text;
  for (const ValueOption& option : kValueOptions) text += std::string(option.usage) + "\n";
  return text;
}

std::string ModeList() {
  std::string list;
  const std::span<const ImportMode> modes = ImportModes();
  for (size_t i = 0; i < modes.size(); ++i) {
    if (i > 0) list += i + 1 == modes.size() ? " или " : ", ";
    list += modes[i].word;
  }
  return list;
}

std::string ModesUsage() {
  std::vector<std::string> words;
  std::string word;
  for (const char c : "MODE: " + ModeList() + ".") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  words.push_back(word);
  return FilledLines(words);
}

CommandLine ParseCommandLine(std::span<const std::string> words) {
  CommandLine line;
  const auto fail = [&line](std::string message) {
    if (line.error.empty()) line.error = std::move(message);
  };
  for (size_t at = 0; at < words.size(); ++at) {
    if (IsHelpWord(words[at])) {
      line.help = true;
      continue;
    }
    std::optional<std::string> value;
    const ValueOption* option = ReadOption(words, at, value);
    if (option == nullptr) {
      line.ignored.push_back(words[at]);
      continue;
    }
    std::optional<std::string>& field = line.*(option->field);
    const std::string name(option->name);
    if (!value) {
      fail("после " + name + " нужен " + std::string(option->value));
    } else if (field) {
      fail(name + " указан дважды");
    } else {
      field = std::move(value);
    }
  }
  if (line.summary && !line.input) fail("--summary без --input: отчёт пишет только пакетный запуск");
  return line;
}

}  // namespace telmo
