/*
 * Tells the layout of a personified input file from its first lines and hands its lines on in the
 * form that layout needs. ReadHead has to come first: as_read_ starts out true, so until a later
 * layout is recognised AppendLine passes lines on untouched. For the later layouts an appended
 * line loses its element prefixes, gets a '\n' and, once Skip or Collect has named an element,
 * goes through Filter. Filter keeps its state between calls, because an element can span many
 * lines.
 */
#include "pension/person_input.h"

#include "text/codepage.h"
#include "text/xml_tree.h"

namespace telmo {
namespace {

constexpr size_t kHeadLimit = 64 * 1024;

// The form's code ("КНД") of the first "<Документ" of `head`; empty without one.
std::string FormCodeOf(std::string_view head) {
  static const std::string kDocument = Cp1251("Документ");
  static const std::string kFormCode = Cp1251("КНД");
  const size_t at = FindOpeningTag(head, kDocument);
  if (at == std::string_view::npos) return {};
  const size_t end = head.find('>', at);
  XmlTree tag;
  // When the head breaks off inside the tag there is no '>', and what is there of the tag is
  // parsed.
  tag.Parse(end == std::string_view::npos ? head.substr(at) : head.substr(at, end - at + 1));
  return std::string(tag.Attribute(tag.Root(), kFormCode).value_or(""));
}

}  // namespace

PersonFile PersonFileOfHead(std::string_view head) {
  static const std::string kSzv4 = Cp1251("<ИС_СЗВ-4");
  // A plain text search, since this is only the beginning of longer element names. The empty
  // result means kSzv4, the same answer as at the end when nothing matches.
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
  // Most lines hold no prefix: nothing moves until the first one is found, and then only the
  // text between tags is moved, a piece at a time.
  const size_t size = line.size();
  if (line.find(':', from) == std::string::npos) return;
  size_t out = std::string::npos;  // where the kept text goes, once a prefix was taken out
  size_t kept = from;              // the text from here on is not yet moved
  for (size_t at = line.find('<', from); at != std::string::npos; at = line.find('<', at + 1)) {
    size_t name = at + 1;
    if (name < size && line[name] == '/') ++name;
    size_t end = name;
    // Stopping at the end of the name, '=' or '<' keeps a ':' further on, in an attribute or in
    // text, from being taken for a prefix.
    while (end < size && line[end] != ':' && !EndsTagName(line[end]) && line[end] != '=' &&
           line[end] != '<') {
      ++end;
    }
    if (end >= size || line[end] != ':') continue;
    // Keeps the text up to the name, drops the prefix and its ':'.
    if (out == std::string::npos) {
      // The text before the first prefix already stands in its place. For "</nr:Файл>" out becomes
      // 2 and kept 5, and the final move and resize leave "</Файл>", 2 + 10 - 5 = 7 characters.
      out = name;
    } else {
      // The ranges may overlap, which move allows. Writing ends before `name`, so the part still
      // to be scanned is intact.
      std::char_traits<char>::move(&line[out], &line[kept], name - kept);
      out += name - kept;
    }
    kept = end + 1;
    at = end;
  }
  if (out == std::string::npos) return;
  std::char_traits<char>::move(&line[out], &line[kept], size - kept);
  line.resize(out + size - kept);
}

std::string WithoutPrefixes(std::string_view text) {
  std::string result(text);
  RemovePrefixes(result);
  return result;
}

PersonFile PersonInput::ReadHead() {
  size_t size = 0;
  while (size < kHeadLimit && !lines_.InputAtEnd()) size += lines_.ReadAhead().size() + 1;
  std::string head;
  for (const std::string& line : lines_.lines()) {
    head += line;
    head += '\n';
  }
  PersonFile file = PersonFileOfHead(WithoutPrefixes(head));
  // Decides how AppendLine treats the lines from here on.
  as_read_ = file.layout == PersonLayout::kSzv4;
  return file;
}

void PersonInput::Skip(std::string_view element) {
  skipped_ = Element{std::string(element), "</" + std::string(element) + ">"};
}

void PersonInput::Collect(std::string_view element) {
  collected_element_ = Element{std::string(element), "</" + std::string(element) + ">"};
}

void PersonInput::AppendLine(std::string& text) {
  // `text` may already hold earlier lines of an unfinished record; only what is added from here on
  // is changed.
  const size_t from = text.size();
  lines_.AppendLine(text);
  if (as_read_) return;
  // Prefixes go before Filter runs, because Skip and Collect are given local names.
  RemovePrefixes(text, from);
  text += '\n';
  if (skipped_ || collected_element_) Filter(text, from);
}

void PersonInput::Filter(std::string& text, size_t from) {
  // Collecting comes before skipping, so an element to be collected is found even inside a skipped
  // one. `line` is a view into `text` and must not be used after the erasing below.
  if (collected_element_) {
    const std::string_view line = std::string_view(text).substr(from);
    size_t begin = 0;
    if (!collecting_) begin = FindOpeningTag(line, collected_element_->name);
    if (begin != std::string_view::npos) {
      // The element is put behind a "<_>" tag, so in collected() it is not the first tag.
      if (!collecting_) collected_ = "<_>";
      collecting_ = true;
      const size_t end = line.find(collected_element_->close, begin);
      if (end == std::string_view::npos) {
        collected_ += line.substr(begin);
      } else {
        collected_ += line.substr(begin, end + collected_element_->close.size() - begin);
        collecting_ = false;
        // Dropping the name ends the search, so later elements of that name are not collected.
        collected_element_.reset();
      }
    }
  }
  if (!skipped_) return;
  size_t at = from;
  // One line can hold several skipped elements, or the end of one and the start of the next:
  // "a<X>b</X>c<X>d" becomes "ac" and a line end, with skipping_ left true for the next line.
  for (;;) {
    if (!skipping_) {
      const size_t open = FindOpeningTag(text, skipped_->name, at);
      if (open == std::string::npos) return;
      const size_t tag_end = text.find('>', open);
      // An element closed in its own tag has no closing tag to wait for; without this case the
      // text after it would be dropped up to some later one.
      if (tag_end != std::string::npos && text[tag_end - 1] == '/') {
        text.erase(open, tag_end + 1 - open);  // an empty element
        at = open;
        continue;
      }
      skipping_ = true;
      at = open;
    }
    // On a line that continues a skipped element `at` is still `from`, so the line is dropped from
    // its start.
    const size_t end = text.find(skipped_->close, at);
    if (end == std::string::npos) {
      text.resize(at);
      // The cut took the line end with it; putting it back keeps the line count right.
      text += '\n';
      return;
    }
    text.erase(at, end + skipped_->close.size() - at);
    skipping_ = false;
  }
}

}  // namespace telmo
