#include "app/detect.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/import_run.h"
#include "platform/platform.h"
#include "text/codepage.h"
#include "text/error.h"
#include "text/line_reader.h"
#include "text/paths.h"

namespace telmo {

namespace {

// Where `marker` is met in `text`, as an offset, or npos. `lines` are the lines of `text`.
size_t FindMarker(const DetectMarker& marker, std::string_view text,
                  const std::vector<std::string_view>& lines) {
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
  }
  return std::string_view::npos;
}

// The mode of the marker that decides (app/detect.h), or nullptr when no marker is in `text`.
const ImportMode* DetectByMarkers(std::string_view text) {
  // The lines as the converters cut them, from the bytes that were read.
  const std::vector<std::string_view> lines = SplitLines(text);
  const ImportMode* found = nullptr;
  std::pair<MarkerKind, size_t> found_place;  // kind first: an earlier kind decides first
  for (const ImportMode& mode : ImportModes()) {
    for (const DetectMarker& marker : mode.markers) {
      const size_t at = FindMarker(marker, text, lines);
      if (at == std::string_view::npos) continue;
      const std::pair place(marker.kind, at);
      if (found == nullptr || place < found_place) {
        found = &mode;
        found_place = place;
      }
    }
  }
  return found;
}

// A layout that no mode reads. It is named when every marker of one of its marker sets is in the
// text: its files get a clear answer instead of the mode whose dialog pattern fits their name,
// whose run would find nothing in them and leave its tables empty.
struct UnreadLayout {
  std::string_view name;                              // UTF-8
  std::vector<std::vector<std::string>> marker_sets;  // 1251
};

const std::vector<UnreadLayout>& UnreadLayouts() {
  // The 2-NDFL XML layout of 2010 and later: the form's code on <Документ> decides alone; without
  // it, the 5.x version of the form together with an element that holds its values in
  // attributes (a blank after the name, where the layouts that modes read hold child elements).
  static const std::vector<UnreadLayout> kLayouts = {
      {"2-NDFL XML layout 5.x (KND 1151078)",
       {{Cp1251("<Документ КНД=\"1151078\"")},
        {Cp1251("ВерсФорм=\"5."), Cp1251("<СвСумДох ")},
        {Cp1251("ВерсФорм=\"5."), Cp1251("<ПолучДох ")}}},
  };
  return kLayouts;
}

std::string_view DetectUnreadLayout(std::string_view text) {
  for (const UnreadLayout& layout : UnreadLayouts()) {
    for (const std::vector<std::string>& markers : layout.marker_sets) {
      const auto found = [text](const std::string& marker) {
        return text.find(marker) != std::string_view::npos;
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
    const std::string_view pattern = std::string_view(filter).substr(filter.find('|') + 1);
    if (!FitsPattern(name, pattern)) continue;
    const size_t specificity = Specificity(pattern);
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
  const std::string_view text = ReadableText(head.substr(0, kDetectReadLimit));
  if (const ImportMode* mode = DetectByMarkers(text)) return {mode, {}};
  if (const std::string_view layout = DetectUnreadLayout(text); !layout.empty()) {
    return {nullptr, layout};
  }
  return {DetectByName(text, name_1251), {}};
}

Detection DetectFileMode(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) {
    throw Error::Io("cannot read " + QuotedPath(file) + ": it is a folder");
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::OpenStream(file, "rb"),
                                                           &std::fclose);
  if (!in) throw Error::Io("cannot open " + QuotedPath(file) + ": " + std::strerror(errno));
  std::string head(kDetectReadLimit, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), in.get()));
  if (std::ferror(in.get())) throw Error::Io("cannot read " + QuotedPath(file));
  return DetectMode(head, PathTo1251(file.filename()));
}

int RunDetect(const std::filesystem::path& file) {
  try {
    const Detection detection = DetectFileMode(file);
    if (detection.mode) {
      std::cout << detection.mode->word << std::endl;
      return 0;
    }
    if (!detection.unread_layout.empty()) {
      std::cerr << "telmo-import: " << file.string() << ": " << detection.unread_layout
                << "; no mode reads this layout" << std::endl;
    } else {
      std::cerr << "telmo-import: no mode fits " << QuotedPath(file) << std::endl;
    }
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << ErrorText(error) << std::endl;
  }
  return 1;
}

}  // namespace telmo
