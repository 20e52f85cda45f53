#include "app/detect.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/import_run.h"
#include "ndfl/xml06.h"
#include "pension/person_input.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "text/codepage.h"
#include "text/line_reader.h"
#include "text/xml_tree.h"

namespace telmo {

namespace {

// A text as a mode reads it, with its lines cut the way the converters cut them.
struct TextAsRead {
  std::string_view text;
  std::vector<std::string_view> lines;
};

bool IsXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the first start tag that `test` holds for stands in `text`, or npos. A tag cut off by the
// end of the text holds for nothing.
size_t FindAttribute(std::string_view text, const AttributeTest& test) {
  const std::string open = "<" + test.element;
  for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
    size_t i = at + open.size();
    // Another element whose name begins the same, or a tag without attributes.
    if (i >= text.size() || !IsXmlBlank(text[i])) continue;
    const auto skip_blanks = [&] {
      while (i < text.size() && IsXmlBlank(text[i])) ++i;
    };
    for (;;) {
      skip_blanks();
      if (i >= text.size() || text[i] == '>' || text[i] == '/') break;
      const size_t name_begin = i;
      while (i < text.size() && !IsXmlBlank(text[i]) && text[i] != '=' && text[i] != '>') ++i;
      const std::string_view name = text.substr(name_begin, i - name_begin);
      skip_blanks();
      if (i >= text.size() || text[i] != '=') break;  // not an attribute: the tag is not read on
      ++i;
      skip_blanks();
      if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) break;
      const size_t value_begin = i + 1;
      const size_t value_end = text.find(text[i], value_begin);
      if (value_end == std::string_view::npos) break;
      const std::string_view value = text.substr(value_begin, value_end - value_begin);
      i = value_end + 1;
      if (name == test.attribute &&
          std::find(test.values.begin(), test.values.end(), value) != test.values.end()) {
        return at;
      }
    }
  }
  return std::string_view::npos;
}

// Where the first start tag of the element of local name `name` ("<name", "<prefix:name", followed
// by a blank, '/' or '>') begins in `text`, or npos.
size_t FindStartTag(std::string_view text, std::string_view name) {
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t after = at + name.size();
    if (at == 0 || after >= text.size() || !EndsTagName(text[after])) continue;
    if (text[at - 1] == '<') return at - 1;
    if (text[at - 1] != ':') continue;
    size_t prefix = at - 1;
    while (prefix > 0 && !EndsTagName(text[prefix - 1]) && text[prefix - 1] != '<' &&
           text[prefix - 1] != ':') {
      --prefix;
    }
    if (prefix > 0 && prefix < at - 1 && text[prefix - 1] == '<') return prefix - 1;
  }
  return std::string_view::npos;
}

// Where `marker` is met in `read`, as an offset, or npos.
size_t FindMarker(const DetectMarker& marker, const TextAsRead& read) {
  const std::string_view text = read.text;
  const std::vector<std::string_view>& lines = read.lines;
  const auto offset = [text](std::string_view line) {
    return static_cast<size_t>(line.data() - text.data());
  };
  switch (marker.kind) {
    case MarkerKind::kFirstLineStart:
      if (!lines.empty() && lines[0].starts_with(marker.text)) return offset(lines[0]);
      break;
    case MarkerKind::kLineAt: {
      if (lines.size() < marker.line) break;
      const std::string_view line = lines[marker.line - 1];
      const size_t from = marker.column - 1;
      if (line.size() >= from + marker.text.size() &&
          line.substr(from, marker.text.size()) == marker.text) {
        return offset(line) + from;
      }
      break;
    }
    case MarkerKind::kWholeLine:
      for (std::string_view line : lines) {
        if (line == marker.text) return offset(line);
      }
      break;
    case MarkerKind::kXmlElement:
      return text.find(marker.text);
    case MarkerKind::kXmlStartTag:
      return FindStartTag(text, marker.text);
    case MarkerKind::kXmlAttributes: {
      size_t first = std::string_view::npos;
      for (const AttributeTest& test : marker.attributes) {
        const size_t at = FindAttribute(text, test);
        if (at == std::string_view::npos) return at;
        if (first == std::string_view::npos) first = at;
      }
      return first;
    }
  }
  return std::string_view::npos;
}

// The first bytes of a file as the modes read them: as they are, and as the XML modes read them
// (ImportMode::input_code_page), which differ when the bytes are UTF-8 with Cyrillic letters.
struct HeadAsRead {
  TextAsRead bytes;
  TextAsRead xml;

  const TextAsRead& For(const ImportMode& mode) const {
    return mode.input_code_page == InputCodePage::kUtf8Or1251 ? xml : bytes;
  }
};

// The mode and layout of the marker that decides (app/detect.h); no mode when no marker is in
// `head`.
Detection DetectByMarkers(const HeadAsRead& head) {
  Detection found;
  std::pair<MarkerKind, size_t> found_place;  // kind first: an earlier kind decides first
  for (const ImportMode& mode : ImportModes()) {
    for (const DetectMarker& marker : mode.markers) {
      const size_t at = FindMarker(marker, head.For(mode));
      if (at == std::string_view::npos) continue;
      const std::pair place(marker.kind, at);
      if (found.mode == nullptr || place < found_place) {
        found = {&mode, marker.layout};
        found_place = place;
      }
    }
  }
  return found;
}

// A layout that no mode reads. It is named when every marker of one of its marker sets is in the
// text (as the XML modes read it): its files get a clear answer instead of the mode whose dialog
// pattern fits their name, whose run would find nothing in them.
struct UnreadLayout {
  std::string_view name;                               // UTF-8
  std::vector<std::vector<DetectMarker>> marker_sets;  // 1251
};

DetectMarker Text(std::string_view utf8) {
  return {MarkerKind::kXmlElement, {}, Cp1251(utf8), 0, 0, {}};
}

// A start tag of the element of local name `utf8`.
DetectMarker StartTag(std::string_view utf8) {
  return {MarkerKind::kXmlStartTag, {}, Cp1251(utf8), 0, 0, {}};
}

// The form's code `code` on "<Документ>".
DetectMarker FormCode(std::string_view code) {
  return {MarkerKind::kXmlAttributes, {}, "", 0, 0, {FormCodeTest(code)}};
}

const std::vector<UnreadLayout>& UnreadLayouts() {
  // The 2-NDFL XML layout of 2011 and later in a version that IMPORTXML06 does not read: the
  // form's code on <Документ> decides alone; without it, the 5.x version of the form together
  // with an element that holds its values in attributes (a blank after the name, where the 2006
  // layout holds child elements). The 6-NDFL report of 2016 to 2020 holds totals only, no
  // statement of a person.
  static const std::vector<UnreadLayout> kLayouts = {
      {"справки 2-НДФЛ в XML версии 5.x (КНД 1151078)",
       {{FormCode(kNdfl2FormCode)},
        {Text("ВерсФорм=\"5."), Text("<СвСумДох ")},
        {Text("ВерсФорм=\"5."), Text("<ПолучДох ")}}},
      {"расчёт 6-НДФЛ образца 2016–2020 годов (КНД 1151099, только итоги)",
       {{FormCode(kNdfl6TotalsFormCode)}}},
      // Pension and insurance files that name no insured person as a record: SZVXML2DBF's
      // markers, which are looked for first, name the files of these forms that do. A calculation
      // is taken for one without persons only when its end is read too: its persons may stand
      // past what is read.
      {"расчёт по страховым взносам без раздела 3 (КНД 1151111)",
       {{FormCode(kErsvFormCode), Text("</Документ>")}}},
      {"персонифицированные сведения без сведений о лицах (КНД 1151162)",
       {{FormCode(kPsvFormCode), Text("</Документ>")}}},
      {"ОДВ-1 без СЗВ-СТАЖ", {{StartTag("ОДВ-1")}}},
      {"ДСВ-3", {{StartTag("ДСВ-3")}}},
      {"ЕФС-1 без подраздела сведений о застрахованных лицах", {{StartTag("ЕФС-1")}}},
      {"опись пачки ПФР 2010-2016 без сведений о застрахованных лицах",
       {{StartTag("ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ")},
        {StartTag("ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ")},
        {StartTag("СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6")},
        {StartTag("ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ")}}},
  };
  return kLayouts;
}

std::string_view DetectUnreadLayout(const TextAsRead& read) {
  for (const UnreadLayout& layout : UnreadLayouts()) {
    for (const std::vector<DetectMarker>& markers : layout.marker_sets) {
      const auto found = [&read](const DetectMarker& marker) {
        return FindMarker(marker, read) != std::string_view::npos;
      };
      if (std::all_of(markers.begin(), markers.end(), found)) return layout.name;
    }
  }
  return {};
}

// Whether `name` fits the dialog pattern `pattern` ('*' any run, '?' any one character), both
// compared in lower case.
bool FitsPattern(std::string_view name, std::string_view pattern) {
  const std::string text = Lower1251(name);
  const std::string glob = Lower1251(pattern);
  size_t t = 0;
  size_t g = 0;
  size_t star = std::string::npos;  // position in `glob` after the last '*'
  size_t star_t = 0;                // position in `text` that '*' has reached
  while (t < text.size()) {
    if (g < glob.size() && (glob[g] == '?' || glob[g] == text[t])) {
      ++t;
      ++g;
    } else if (g < glob.size() && glob[g] == '*') {
      star = ++g;
      star_t = t;
    } else if (star != std::string::npos) {
      g = star;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

// The characters of a pattern that are not wildcards: more of them, a more specific pattern.
size_t Specificity(std::string_view pattern) {
  size_t count = 0;
  for (char c : pattern) {
    if (c != '*' && c != '?') ++count;
  }
  return count;
}

// Text without control bytes other than tab, line ends and form feed.
bool LooksLikeText(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') return false;
    if (byte == 0x7F) return false;
  }
  return true;
}

bool LooksLikeXml(std::string_view text) {
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

const ImportMode* DetectByName(std::string_view text, std::string_view name) {
  if (text.empty() || !LooksLikeText(text)) return nullptr;
  const ImportMode* best = nullptr;
  size_t best_specificity = 0;
  bool tie = false;
  for (const ImportMode& mode : ImportModes()) {
    const std::string& filter = mode.dialog_filter;
    if (filter.empty()) continue;
    // The most specific of the mode's patterns that the name fits.
    std::string_view patterns = std::string_view(filter).substr(filter.find('|') + 1);
    std::optional<size_t> fitting;
    while (!patterns.empty()) {
      const size_t separator = std::min(patterns.find(';'), patterns.size());
      const std::string_view pattern = patterns.substr(0, separator);
      patterns.remove_prefix(std::min(separator + 1, patterns.size()));
      if (FitsPattern(name, pattern)) fitting = std::max(fitting.value_or(0), Specificity(pattern));
    }
    if (!fitting) continue;
    const size_t specificity = *fitting;
    if (best == nullptr || specificity > best_specificity) {
      best = &mode;
      best_specificity = specificity;
      tie = false;
    } else if (specificity == best_specificity) {
      tie = true;
    }
  }
  if (best == nullptr || tie) return nullptr;
  const bool xml = LowerLatin(name).ends_with(".xml");
  if (xml && !LooksLikeXml(text)) return nullptr;
  return best;
}

}  // namespace

Detection DetectMode(std::string_view head, std::string_view name_1251) {
  head = head.substr(0, kDetectReadLimit);
  const std::string_view text = ReadableText(head);
  // Bytes that fill the limit without a Ctrl-Z may end inside a UTF-8 sequence that the limit cut.
  const bool cut_off = text.size() == kDetectReadLimit;
  HeadAsRead read;
  read.bytes = {text, SplitLines(text)};
  std::string converted;
  if (IsUtf8WithCyrillic(text, cut_off)) {
    converted = Cp1251FromUtf8Text(text);
    read.xml = {converted, SplitLines(converted)};
  } else {
    read.xml = read.bytes;
  }
  if (const Detection found = DetectByMarkers(read); found.mode != nullptr) return found;
  if (const std::string_view layout = DetectUnreadLayout(read.xml); !layout.empty()) {
    return {nullptr, layout};
  }
  return {DetectByName(text, name_1251), {}};
}

Detection DetectFileMode(const std::filesystem::path& file, platform::FileSystem& files) {
  if (files.IsFolder(file)) {
    throw Error::Io("не удаётся прочитать " + QuotedPath(file) + ": это папка");
  }
  std::unique_ptr<platform::File> in;
  ThrowIfFailed(files.Open(file, platform::OpenMode::kReadOnly, in),
                "не удаётся открыть " + QuotedPath(file));
  std::string head(kDetectReadLimit, '\0');
  size_t read = 0;
  ThrowIfFailed(in->ReadAt(0, head.data(), head.size(), read),
                "не удаётся прочитать " + QuotedPath(file));
  head.resize(read);
  return DetectMode(head, PathTo1251(file.filename()));
}

std::string LayoutSentence(const std::string& file_utf8, const Detection& detection) {
  const std::string what = file_utf8 + ": " + std::string(detection.layout);
  if (detection.mode == nullptr) return what + " — такие файлы не загружает ни один режим";
  return what + " — этот файл загружается в режиме " + std::string(detection.mode->word);
}

int RunDetect(const std::filesystem::path& file, platform::FileSystem& files) {
  try {
    const Detection detection = DetectFileMode(file, files);
    if (detection.mode) {
      std::cout << detection.mode->word << std::endl;
      return 0;
    }
    if (!detection.layout.empty()) {
      std::cerr << "telmo-import: " << LayoutSentence(PathToUtf8(file), detection) << std::endl;
    } else {
      std::cerr << "telmo-import: ни один режим не загружает " << QuotedPath(file) << std::endl;
    }
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << ErrorText(error) << std::endl;
  }
  return 1;
}

}  // namespace telmo
