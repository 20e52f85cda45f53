#include "pension/person_input.h"

#include "text/codepage.h"
#include "text/xml_tree.h"

namespace telmo {
namespace {

constexpr size_t kHeadLimit = 64 * 1024;

bool EndsName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

// Where the first opening tag "<name" (followed by a blank, '/' or '>') begins at or after `from`
// in `text`; npos when there is none.
size_t FindOpeningTag(std::string_view text, std::string_view name, size_t from = 0) {
  const std::string tag = "<" + std::string(name);
  for (size_t at = text.find(tag, from); at != std::string_view::npos;
       at = text.find(tag, at + 1)) {
    const size_t after = at + tag.size();
    if (after < text.size() && EndsName(text[after])) return at;
  }
  return std::string_view::npos;
}

// The form's code ("КНД") of the first "<Документ" of `head`; empty without one.
std::string FormCodeOf(std::string_view head) {
  static const std::string kDocument = Cp1251("Документ");
  static const std::string kFormCode = Cp1251("КНД");
  const size_t at = FindOpeningTag(head, kDocument);
  if (at == std::string_view::npos) return {};
  const size_t end = head.find('>', at);
  XmlTree tag;
  tag.Parse(end == std::string_view::npos ? head.substr(at) : head.substr(at, end - at + 1));
  return std::string(tag.Attribute(tag.Root(), kFormCode).value_or(""));
}

}  // namespace

PersonFile PersonFileOfHead(std::string_view head) {
  static const std::string kSzv4 = Cp1251("<ИС_СЗВ-4");
  if (head.find(kSzv4) != std::string_view::npos) return {};
  const std::string code = FormCodeOf(head);
  if (code == kErsvFormCode) return {PersonLayout::kErsv, {}};
  if (code == kPsvFormCode) return {PersonLayout::kPsv, {}};
  for (std::string_view form : kFundPersonForms) {
    if (FindOpeningTag(head, Cp1251(form)) != std::string_view::npos) {
      return {PersonLayout::kFundForms, {}};
    }
  }
  for (std::string_view element : kPack2010Records) {
    std::string name = Cp1251(element);
    if (FindOpeningTag(head, name) != std::string_view::npos) {
      return {PersonLayout::kPack2010, std::move(name)};
    }
  }
  return {};
}

void RemovePrefixes(std::string& line, size_t from) {
  size_t out = from;
  size_t i = from;
  const size_t size = line.size();
  while (i < size) {
    const char c = line[i];
    line[out++] = c;
    ++i;
    if (c != '<') continue;
    if (i < size && line[i] == '/') line[out++] = line[i++];
    // The name runs to a blank, '/', '>' or '='; a ':' inside it ends its prefix.
    size_t end = i;
    size_t colon = std::string::npos;
    while (end < size && !EndsName(line[end]) && line[end] != '=' && line[end] != '<') {
      if (line[end] == ':' && colon == std::string::npos) colon = end;
      ++end;
    }
    if (colon != std::string::npos) i = colon + 1;
  }
  line.resize(out);
}

std::string WithoutPrefixes(std::string_view text) {
  std::string result(text);
  RemovePrefixes(result);
  return result;
}

PersonFile PersonInput::ReadHead() {
  size_t size = 0;
  while (size < kHeadLimit && !run_.AtEnd()) {
    std::string& line = ahead_.emplace_back();
    run_.ReadLine(line);
    size += line.size() + 1;
  }
  std::string head;
  for (const std::string& line : ahead_) {
    head += line;
    head += '\n';
  }
  PersonFile file = PersonFileOfHead(WithoutPrefixes(head));
  as_read_ = file.layout == PersonLayout::kSzv4;
  return file;
}

void PersonInput::AppendLine(std::string& text) {
  const size_t from = text.size();
  if (next_ < ahead_.size()) {
    text += ahead_[next_];
    std::string().swap(ahead_[next_]);
    ++next_;
  } else {
    run_.AppendLine(text);
  }
  if (as_read_) return;
  RemovePrefixes(text, from);
  text += '\n';
  if (!skipped_.empty() || !collected_element_.empty()) Filter(text, from);
}

void PersonInput::Filter(std::string& text, size_t from) {
  if (!collected_element_.empty()) {
    const std::string_view line = std::string_view(text).substr(from);
    size_t begin = 0;
    for (;;) {
      if (!collecting_) {
        const size_t at = FindOpeningTag(line, collected_element_, begin);
        if (at == std::string_view::npos) break;
        if (collected_.empty()) collected_ = "<_>";
        collecting_ = true;
        begin = at;
      }
      const std::string close = "</" + collected_element_ + ">";
      const size_t end = line.find(close, begin);
      if (end == std::string_view::npos) {
        collected_ += line.substr(begin);
        break;
      }
      collected_ += line.substr(begin, end + close.size() - begin);
      collecting_ = false;
      begin = end + close.size();
    }
  }
  if (skipped_.empty()) return;
  const std::string close = "</" + skipped_ + ">";
  size_t at = from;
  for (;;) {
    if (!skipping_) {
      const size_t open = FindOpeningTag(text, skipped_, at);
      if (open == std::string::npos) return;
      const size_t tag_end = text.find('>', open);
      if (tag_end != std::string::npos && text[tag_end - 1] == '/') {
        text.erase(open, tag_end + 1 - open);  // an empty element
        at = open;
        continue;
      }
      skipping_ = true;
      at = open;
    }
    const size_t end = text.find(close, at);
    if (end == std::string::npos) {
      text.resize(at);
      text += '\n';
      return;
    }
    text.erase(at, end + close.size() - at);
    skipping_ = false;
  }
}

}  // namespace telmo
