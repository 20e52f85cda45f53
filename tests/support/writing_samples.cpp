/*
 * Builds large import inputs from small sample files and holds the table pairing samples with
 * modes. RepeatedRecords reads the file a RecordSample names, converts it to Windows-1251, cuts
 * out the first record by the row's marks, repeats it with varied surnames and converts the whole
 * back to the sample's own encoding. The marks in WritingSamples have to match the sample files,
 * letter case included, so a row and its file change together.
 */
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
  const std::string text = sample.bytes == SampleBytes::k866    ? Win1251From866(raw)
                           : sample.bytes == SampleBytes::kUtf8 ? Cp1251FromUtf8(raw)
                                                                : raw;
  // Searching and inserting work on Windows-1251 text, where a letter is one byte, so the marks
  // are converted to it as well.
  const std::string start = Cp1251(sample.start);
  const size_t first = text.find(start);
  size_t record_end;
  size_t suffix_begin;
  if (*sample.end == '\0') {
    // The suffix begins at the last start mark, not after it, so that mark and what follows it
    // still stand behind the repeated records.
    record_end = text.find(start, first + start.size());
    suffix_begin = text.rfind(start);
  } else {
    const std::string end = Cp1251(sample.end);
    const auto past_line_end = [&](size_t at) {
      at += end.size();
      while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
      return at;
    };
    // Searching from the first record skips an end mark that stands in the prefix.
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
    // With 3 people the records are of persons 0, 2, 1, 0, 2, 1, since 7919 % 3 is 2. The 64-bit
    // kStride keeps the product from overflowing int.
    const int person = people == count ? i : static_cast<int>(i * kStride % people);
    // Spells the person's number in base 27, lowest digit first: 0 gives "А", 26 gives "Я", 27
    // gives "АБ". Testing tail.empty() gives person 0 its letter, and no two numbers share a tail.
    for (int n = person; tail.empty() || n > 0; n /= static_cast<int>(letters.size())) {
      tail += letters[static_cast<size_t>(n) % letters.size()];
    }
    // A record without the surname text is repeated unchanged. For IMPORTXML06 the text is an
    // opening tag, so the letters land before the surname.
    if (name_at != std::string::npos) unique.insert(name_at + surname.size(), tail);
    result += unique;
  }
  result += text.substr(suffix_begin);
  return sample.bytes == SampleBytes::k866    ? Oem866From1251(result)
         : sample.bytes == SampleBytes::kUtf8 ? Utf8From1251(result)
                                              : result;
}

// Parameterized tests need distinct names, so a mode with several rows relies on the layout:
// SZVXML2DBF, SZVXML2DBF_ERSV, SZVXML2DBF_SZV_M.
std::string SampleTestName(const RecordSample& sample) {
  return *sample.layout == '\0' ? std::string(sample.mode)
                                : std::string(sample.mode) + "_" + sample.layout;
}

std::vector<RecordSample> WritingSamples() {
  return {
      {"IMPORTNDFL02", "ndfl02.txt", SampleBytes::k866, "@@@", "", "Иванов", "Post_box"},
      {"IMPORTXML", "ndfl_statements.xml", SampleBytes::k1251, "<ИнфЧаст>", "</ИнфЧаст>", "Иванов",
       "Post_box"},
      {"IMPORTXML06", "ДОХОД_2НДФЛ_7701_7701234567_2006.xml", SampleBytes::k1251, "<Справка>",
       "</Справка>", "<Фамилия>", "Tmp"},
      {"ANK2DBF", "ank00.001", SampleBytes::k866, "5,АНКТ", "\n", "ИВАНОВ", "Post_box"},
      {"ANKXML2DBF", "PFR-700-Y-2005-ORG-075-001-012345-DCK-00001-DPT-000000-DCK-00000.xml",
       SampleBytes::k1251, "<АНКЕТА_ЗЛ>", "</АНКЕТА_ЗЛ>", "ИВАНОВ", "Post_box"},
      {"SZVXML2DBF", "PFR-700-Y-2005-ORG-075-001-012345-DCK-00002-DPT-000000-DCK-00000.xml",
       SampleBytes::k1251, "<ИС_СЗВ-4-1 ТипСведений=\"ИСХОДНАЯ\">", "</ИС_СЗВ-4-1>", "ИВАНОВ",
       "Post_box"},
      {"SZVXML2DBF",
       "NO_RASCHSV_6658_6658_6658123456665801001_20240425_3F2A7C10-5B6D-4E8F-9A01-23456789ABCD.xml",
       SampleBytes::k1251, "<ПерсСвСтрахЛиц>", "</ПерсСвСтрахЛиц>", "Смирнова", "Post_box", "ERSV"},
      {"SZVXML2DBF", "ПФР_075-001-012345_СЗВ-М_20220210_2E4F6A8C-1B3D-4F5A-9C7E-0D2B4F6A8C1E.xml",
       SampleBytes::kUtf8, "<ЗЛ НомерПП=\"1\">", "</ЗЛ>", "Смирнова", "Post_box", "SZV_M"},
      {"KOMPAS2QUICKSALES", "kompas_export.txt", SampleBytes::k1251, "__________", "",
       "Уралтехснаб", ""},
  };
}

}  // namespace telmo::testing
