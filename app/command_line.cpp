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
};

constexpr ValueOption kValueOptions[] = {
    {"--input", "a file", &CommandLine::input},
    {"--archive", "a folder", &CommandLine::archive},
    {"--summary", "a file", &CommandLine::summary},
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

std::string Usage() {
  // "MODE is A, B, ... or H.": the words of the mode table in their order.
  std::vector<std::string> sentence = {"MODE", "is"};
  const std::span<const ImportMode> modes = ImportModes();
  for (size_t i = 0; i < modes.size(); ++i) {
    const size_t after = modes.size() - 1 - i;  // words still to come
    sentence.emplace_back(modes[i].word);
    sentence.back() += after == 0 ? "." : after == 1 ? "" : ",";
    if (after == 1) sentence.emplace_back("or");
  }
  return "Converts an exchange file into the tables of the TELMO archive.\n"
         "\n"
         "Usage: telmo-import MODE [--input FILE] [--archive DIR] [--summary JSON]\n"
         "       telmo-import detect FILE\n"
         "       telmo-import recover|undo [--archive DIR]\n"
         "\n" +
         FilledLines(sentence) +
         "  --input FILE     batch run on this file (no window)\n"
         "  --archive DIR    archive folder (default: the program's folder)\n"
         "  --summary JSON   write a JSON summary of the batch run to this file\n"
         "Other words after MODE are ignored. \"detect\" prints the mode that fits FILE.\n"
         "\"recover\" finishes or discards what killed runs left in the output folders;\n"
         "\"undo\" puts back the files that the last run replaced.\n";
}

CommandLine ParseCommandLine(std::span<const std::string> words) {
  CommandLine line;
  const auto fail = [&line](std::string message) {
    if (line.error.empty()) line.error = std::move(message);
  };
  for (size_t at = 0; at < words.size(); ++at) {
    if (words[at] == "-h" || words[at] == "--help") {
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
      fail(name + " needs " + std::string(option->value) + " after it");
    } else if (field) {
      fail(name + " is given more than once");
    } else {
      field = std::move(value);
    }
  }
  if (line.summary && !line.input) fail("--summary needs --input (a batch run)");
  return line;
}

}  // namespace telmo
