#include "ndfl/xml06_reading.h"

#include "ndfl/xml06.h"
#include "text/codepage.h"
#include "text/line_reader.h"
#include "text/record_gatherer.h"
#include "text/values.h"
#include "text/xml_element.h"
#include "text/xml_tree.h"

namespace telmo {
namespace {

constexpr size_t kHeadLimit = 64 * 1024;
constexpr size_t kContextLimit = 4 * 1024 * 1024;

const std::string& DocumentElement() {
  static const std::string kDocument = Cp1251(kXml06DocumentElement);
  return kDocument;
}

// The lines of a LineReader, each followed by '\n', as RecordGatherer reads them.
class EndedLines {
 public:
  explicit EndedLines(LineReader& reader) : reader_(reader) {}
  bool AtEnd() { return reader_.AtEnd(); }
  void AppendLine(std::string& text) {
    reader_.AppendLine(text);
    text += '\n';
  }

 private:
  LineReader& reader_;
};

}  // namespace

Xml06Layout LayoutOfHead(std::string_view head) {
  static const std::string kKnd = Cp1251(kFormCodeAttribute);
  static const std::string kNumber = Cp1251("НомСпр");
  const size_t at = FindOpeningTag(head, DocumentElement(), 0);
  if (at == std::string_view::npos) return Xml06Layout::k2006;
  XmlTree tag;
  const size_t end = head.find('>', at);
  tag.Parse(end == std::string_view::npos ? head.substr(at) : head.substr(at, end - at + 1));
  const std::string_view knd = tag.Attribute(tag.Root(), kKnd).value_or("");
  if (knd == kNdfl2FormCode) {
    return tag.Attribute(tag.Root(), kNumber) ? Xml06Layout::kNdfl2Documents
                                              : Xml06Layout::kNdfl2Statements;
  }
  if (knd == kNdfl6StatementsFormCode) return Xml06Layout::kNdfl6Statements;
  if (knd == kNdfl6TotalsFormCode) return Xml06Layout::kNdfl6Totals;
  return Xml06Layout::k2006;
}

const std::string& StatementElement(Xml06Layout layout) {
  static const std::string kNdfl2 = Cp1251("НДФЛ-2");
  static const std::string kNdfl6 = Cp1251("СправДох");
  switch (layout) {
    case Xml06Layout::kNdfl2Statements:
      return kNdfl2;
    case Xml06Layout::kNdfl6Statements:
    case Xml06Layout::kNdfl6Totals:
      return kNdfl6;
    default:
      return DocumentElement();
  }
}

std::string InputLines::ReadHead() {
  static const std::string k2006Statement = TagsOf(Cp1251(k2006StatementElement)).open;
  std::string head;
  size_t searched = 0;
  while (head.size() < kHeadLimit && !lines_.InputAtEnd()) {
    const std::string& line = lines_.ReadAhead();
    head.reserve(head.size() + line.size() + 1);  // a line may be the whole file: no second copy
    head.append(line).append("\n");
    // A tag may have begun on an earlier line.
    const size_t from = searched > 64 ? searched - 64 : 0;
    searched = head.size();
    if (head.find(k2006Statement, from) != std::string::npos) break;
    const size_t document = FindOpeningTag(head, DocumentElement(), from);
    if (document != std::string::npos && head.find('>', document) != std::string::npos) break;
  }
  return head;
}

void InputLines::EndLinesKeepingTextUntil(std::string marker) {
  end_lines_ = true;
  marker_ = std::move(marker);
  keeping_ = true;
}

void InputLines::Keep(const std::string& text, size_t from_text) {
  const size_t from = context_.size() > marker_.size() ? context_.size() - marker_.size() : 0;
  context_.append(text, from_text);
  if (context_.find(marker_, from) != std::string::npos || context_.size() > kContextLimit) {
    keeping_ = false;
  }
}

int64_t StatementChoice::CorrectionOf(std::string_view correction) {
  return ParseInteger(correction).value_or(0);
}

void StatementChoice::Count(std::string_view number, std::string_view correction) {
  if (number.empty()) return;
  Entry& entry = *numbers_.try_emplace(std::string(number)).first;
  (last_counted_ != nullptr ? last_counted_->second.next : first_counted_) = &entry;
  last_counted_ = &entry;
  Number& counted = entry.second;
  const int64_t value = CorrectionOf(correction);
  if (value > counted.highest) {
    counted.highest = value;
    counted.with_highest = 0;
  }
  if (value == counted.highest) ++counted.with_highest;
}

StatementChoice::Decision StatementChoice::Take(std::string_view number,
                                                std::string_view correction) {
  constexpr int64_t kAnnuls = 99;
  const int64_t value = CorrectionOf(correction);
  Entry* const found = number.empty() ? nullptr : Counted(number);
  if (found == nullptr) return {value == kAnnuls ? Verdict::kAnnulled : Verdict::kConvert, value};
  Number& counted = found->second;
  if (counted.highest == kAnnuls) return {Verdict::kAnnulled, kAnnuls};
  if (value != counted.highest) return {Verdict::kReplaced, counted.highest};
  ++counted.taken;
  return {counted.taken == counted.with_highest ? Verdict::kConvert : Verdict::kReplaced,
          counted.highest};
}

StatementChoice::Entry* StatementChoice::Counted(std::string_view number) {
  // The entry counted after the one taken last is most often this statement's.
  Entry* next = last_taken_ != nullptr ? last_taken_->second.next : first_counted_;
  if (next == nullptr || next->first != number) {
    const auto found = numbers_.find(std::string(number));
    next = found == numbers_.end() ? nullptr : &*found;
  }
  if (next != nullptr) last_taken_ = next;
  return next;
}

void StatementChoice::CountStatements(Run& run, Xml06Layout layout) {
  static const std::string kNumber = Cp1251("НомСпр");
  static const std::string kCorrection = Cp1251("НомКорр");
  const std::string marker = "<" + StatementElement(layout);
  LineReader reader;
  run.OpenInputCopy(reader);
  EndedLines lines(reader);
  // Each record is the opening tag of a statement: its attributes hold no '>'.
  RecordGatherer gatherer(marker, ">");
  XmlTree tag;
  gatherer.Run(lines, [&](std::string_view buffer, size_t start, size_t end) -> size_t {
    if (end < start) return start;
    const std::string_view text = buffer.substr(start, end + 1 - start);
    if (EndsTagName(text[marker.size()])) {
      tag.Parse(text);
      Count(tag.Attribute(tag.Root(), kNumber).value_or(""),
            tag.Attribute(tag.Root(), kCorrection).value_or(""));
    }
    return end + 1;
  });
}

}  // namespace telmo
