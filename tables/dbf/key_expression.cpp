#include "tables/dbf/key_expression.h"

#include <cctype>

#include "text/text_utils.h"

namespace telmo::dbf {
namespace {

// A field name of a key expression in upper case, without the white space around it.
std::string UpperTrimmed(std::string_view text) {
  std::string upper(Trim(text, " \t\n\v\f\r"));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

std::optional<KeyExpression> KeyExpression::Parse(std::string_view expression,
                                                  const TableLayout& layout, std::string& problem) {
  KeyExpression key;
  std::vector<int> fields;
  size_t start = 0;
  while (true) {
    const size_t plus = expression.find('+', start);
    const std::string name = UpperTrimmed(expression.substr(start, plus - start));
    int found = -1;
    for (size_t i = 0; i < layout.fields.size(); ++i)
      if (UpperTrimmed(layout.fields[i].name) == name) found = static_cast<int>(i);
    if (found < 0) {
      problem = name.empty()
                    ? "пустое имя поля в выражении ключа \"" + std::string(expression) + "\""
                    : "поля ключа " + name + " нет в таблице";
      return std::nullopt;
    }
    fields.push_back(found);
    key.text_ += (key.text_.empty() ? "" : "+") + name;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (const int index : fields) {
    const FieldDef& field = layout.fields[static_cast<size_t>(index)];
    if (fields.size() > 1 && field.type != FieldType::kCharacter) {
      problem = "поле ключа " + field.name + " соединено знаком \"+\", но оно не символьное";
      return std::nullopt;
    }
    key.parts_.push_back({layout.offsets[static_cast<size_t>(index)], field.length});
    key.length_ += field.length;
    if (field.type == FieldType::kNumeric) key.decimals_ = field.decimals;
    if (field.type != FieldType::kCharacter) key.character_ = false;
  }
  if (key.length_ > kMaxKeyLength) {
    problem = "ключ \"" + key.text_ + "\" длиннее " + std::to_string(kMaxKeyLength);
    return std::nullopt;
  }
  return key;
}

void KeyExpression::Build(const char* record, std::string& out) const {
  out.clear();
  for (const Part& part : parts_)
    out.append(record + part.offset, static_cast<size_t>(part.length));
}

void KeyExpression::Fold(std::string& key, bool oem) const {
  if (!character_) return;
  size_t at = 0;
  for (const Part& part : parts_) {
    const size_t length = static_cast<size_t>(part.length);
    char* const segment = key.data() + at;
    FoldName(std::string_view(segment, length), length, segment, oem);
    at += length;
  }
}

}  // namespace telmo::dbf
