#include "tests/support/writing_samples.h"

#include <algorithm>
#include <cctype>

#include "tests/support/test_archive.h"
#include "text/codepage.h"
#include "text/path_text.h"

namespace telmo::testing {

std::filesystem::path SampleInput(const std::string& name) {
  return std::filesystem::path(TELMO_SOURCE_DIR) / "samples" / "input" / PathFromUtf8(name);
}

bool IndexFile(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.ends_with(".ntx");
}

std::string RepeatedRecords(const RecordSample& sample, int count, int people) {
  const std::string raw = ReadFile(SampleInput(sample.file));
  const std::string text = sample.dos ? Win1251From866(raw) : raw;
  const std::string start = Cp1251(sample.start);
  const size_t first = text.find(start);
  size_t record_end;
  size_t suffix_begin;
  if (*sample.end == '\0') {
    record_end = text.find(start, first + start.size());
    suffix_begin = text.rfind(start);
  } else {
    const std::string end = Cp1251(sample.end);
    const auto past_line_end = [&](size_t at) {
      at += end.size();
      while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
      return at;
    };
    record_end = past_line_end(text.find(end, first));
    suffix_begin = past_line_end(text.rfind(end));
  }
  const std::string record = text.substr(first, record_end - first);
  const std::string surname = Cp1251(sample.surname);
  const size_t name_at = record.find(surname);
  static const std::string letters = Cp1251("АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ");
  std::string result = text.substr(0, first);
  // Record i is of person i, or of person i * kStride mod people when persons recur: every
  // person once in a scattered order, then again in the same order, so that a person recurs
  // `people` records later.
  constexpr int64_t kStride = 7919;  // a prime: every person is reached while people is no multiple
  if (people <= 0 || people > count || people % kStride == 0) people = count;
  for (int i = 0; i < count; ++i) {
    std::string unique = record;
    std::string tail;
    const int person = people == count ? i : static_cast<int>(i * kStride % people);
    for (int n = person; tail.empty() || n > 0; n /= static_cast<int>(letters.size())) {
      tail += letters[static_cast<size_t>(n) % letters.size()];
    }
    if (name_at != std::string::npos) unique.insert(name_at + surname.size(), tail);
    result += unique;
  }
  result += text.substr(suffix_begin);
  return sample.dos ? Oem866From1251(result) : result;
}

std::string SampleTestName(const RecordSample& sample) {
  return *sample.layout == '\0' ? std::string(sample.mode)
                                : std::string(sample.mode) + "_" + sample.layout;
}

std::vector<RecordSample> WritingSamples() {
  return {
      {"IMPORTNDFL02", "ndfl02.txt", true, "@@@", "", "Иванов", "Post_box"},
      {"IMPORTXML", "ndfl_statements.xml", false, "<ИнфЧаст>", "</ИнфЧаст>", "Иванов", "Post_box"},
      {"IMPORTXML06", "ДОХОД_2НДФЛ_7701_7701234567_2006.xml", false, "<Справка>", "</Справка>",
       "<Фамилия>", "Tmp"},
      {"ANK2DBF", "ank00.001", true, "5,АНКТ", "\n", "ИВАНОВ", "Post_box"},
      {"ANKXML2DBF", "PFR-700-Y-2005-ORG-075-001-012345-DCK-00001-DPT-000000-DCK-00000.xml", false,
       "<АНКЕТА_ЗЛ>", "</АНКЕТА_ЗЛ>", "ИВАНОВ", "Post_box"},
      {"SZVXML2DBF", "PFR-700-Y-2005-ORG-075-001-012345-DCK-00002-DPT-000000-DCK-00000.xml", false,
       "<ИС_СЗВ-4-1 ТипСведений=\"ИСХОДНАЯ\">", "</ИС_СЗВ-4-1>", "ИВАНОВ", "Post_box"},
      {"SZVXML2DBF",
       "NO_RASCHSV_6658_6658_6658123456665801001_20240425_3F2A7C10-5B6D-4E8F-9A01-23456789ABCD.xml",
       false, "<ПерсСвСтрахЛиц>", "</ПерсСвСтрахЛиц>", "Смирнова", "Post_box", "ERSV"},
      {"KOMPAS2QUICKSALES", "kompas_export.txt", false, "__________", "", "Уралтехснаб", ""},
  };
}

}  // namespace telmo::testing
