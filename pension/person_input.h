// How mode SZVXML2DBF reads its input: which layout of personified records a file holds, told by
// its content, and the input lines as the record gatherer of that layout reads them.
//
// SZVXML2DBF reads the pension fund's individual records of every period into one person table:
// SZV-4 (2002 to 2009, "<ИС_СЗВ-4...>" records); the fund's packs of 2010 to 2016 ("<ФайлПФР>",
// values in elements: SZV-6-1 to SZV-6-4, RSV-1 section 6); the tax service's insurance
// contributions calculation (ERSV, KND 1151111, section 3) and personal-data file (PSV, KND
// 1151162), values in attributes; and the fund's own electronic documents ("<ЭДПФР>",
// "<ЭДСФР>": SZV-M, SZV-STAZH, SZV-ISKH, SZV-KORR, SZV-TD, EFS-1), values in elements whose
// namespace prefixes differ between producers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/lines_ahead.h"
#include "run/run.h"

namespace telmo {

enum class PersonLayout {
  kSzv4,       // SZV-4, and any file not of a later layout
  kPack2010,   // a "<ФайлПФР>" pack of 2010 to 2016: one element per person
  kErsv,       // ERSV: "<ПерсСвСтрахЛиц>" records
  kPsv,        // PSV: "<ПерсСвФЛ>" records
  kFundForms,  // SZV-M, SZV-STAZH, SZV-ISKH, SZV-KORR, SZV-TD, EFS-1: "<ЗЛ>" records
};

// What the head of a file tells: its layout, and for a 2010 to 2016 pack the element of its
// person records (1251).
struct PersonFile {
  PersonLayout layout = PersonLayout::kSzv4;
  std::string record_element;  // kPack2010 only
};

// The layout of a file whose first lines are `head` (1251, namespace prefixes removed by
// WithoutPrefixes): an SZV-4 record decides first; then the form's code on "<Документ"; then the
// fund's forms; then the 2010 to 2016 person elements.
PersonFile PersonFileOfHead(std::string_view head);

// The elements of the person records of the 2010 to 2016 packs (UTF-8): SZV-6-1 and SZV-6-2,
// SZV-6-3, SZV-6-4, RSV-1 section 6.
inline constexpr std::string_view kPack2010Records[] = {
    "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ",
    "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ",
    "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ",
    "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ",
};
// The form elements of the fund's electronic documents that list insured persons (UTF-8).
inline constexpr std::string_view kFundPersonForms[] = {
    "СЗВ-М", "СЗВ-СТАЖ", "СЗВ-ИСХ", "СЗВ-КОРР", "СЗВ-ТД", "ЕФС-1",
};
// The form codes ("КНД" on "<Документ>") of ERSV and PSV.
inline constexpr std::string_view kErsvFormCode = "1151111";
inline constexpr std::string_view kPsvFormCode = "1151162";

// `line` with the namespace prefix of every element name taken out: "<УТ2:ФИО>" becomes "<ФИО>",
// "</nr:Файл>" "</Файл>". Attribute names and values stay as they are. The fund's producers bind
// different prefixes to the same namespaces, so the records are read by local names.
void RemovePrefixes(std::string& line, size_t from = 0);
std::string WithoutPrefixes(std::string_view text);

// The input of an SZVXML2DBF run as the record gatherer reads it (AtEnd, AppendLine), with its
// first lines read ahead to tell the layout. An SZV-4 file gets its lines exactly as read, joined
// without separators as that layout always was; a file of a later layout gets each line without
// namespace prefixes and followed by '\n' (a line end inside a tag separates what stands around
// it), with the text inside skipped elements taken out and the text of kept elements collected.
class PersonInput {
 public:
  // `run` must remain live while this is in use.
  explicit PersonInput(Run& run) : lines_(run) {}

  // Reads ahead 64 KiB or to the end of the input and tells the layout.
  PersonFile ReadHead();

  // Elements named `element` (1251, local name) are taken out with everything inside them: the
  // additional-contribution registers of EFS-1 list persons who are not its records. Their lines
  // stay, empty, so that lines are counted as in the file.
  void Skip(std::string_view element);
  // The first element named `element` is collected whole (collected()), for the totals of a
  // section that stands apart from the records.
  void Collect(std::string_view element);
  const std::string& collected() const { return collected_; }

  bool AtEnd() { return lines_.AtEnd(); }
  void AppendLine(std::string& text);

 private:
  // Takes the skipped element out of the line at the end of `text` from `from` on, and collects.
  void Filter(std::string& text, size_t from);

  LinesAhead lines_;
  bool as_read_ = true;  // SZV-4: lines as read, no line ends
  // An element looked for: its name, and its closing tag.
  struct Element {
    std::string name;
    std::string close;
  };
  std::optional<Element> skipped_;
  bool skipping_ = false;
  std::optional<Element> collected_element_;  // until it is collected
  bool collecting_ = false;
  std::string collected_;
};

}  // namespace telmo
