/*
 * Builds the report page as one growing string: RunReportHtml writes the head, the styles and the
 * run table, then hands the same string to the Add helpers, which append their sections in the
 * order of the calls. Texts of the account are in codepage 1251 and pass through Html, while the
 * heading is UTF-8 already and passes through Escaped alone. Cell and NumberCell take finished
 * HTML and escape nothing, so escaping is done once, by whoever calls them. Class names written by
 * the helpers must match the style rules in RunReportHtml.
 */
#include "run/run_report.h"

#include <algorithm>
#include <limits>

#include "text/codepage.h"

namespace telmo {
namespace {

// A plain range test, since the text holds bytes of multi-byte UTF-8 characters: they may be
// negative as char, which std::isdigit does not accept, and here they are just not digits.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// `utf8` with the characters that HTML gives a meaning escaped.
std::string Escaped(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  size_t i = 0;
  // Captures `i` by reference, so it looks ahead from wherever the loop stands; the bound makes a
  // space at the very end count as not followed by a digit.
  auto next_is_digit = [&] { return i + 1 < utf8.size() && IsDigit(utf8[i + 1]); };
  for (; i < utf8.size(); ++i) {
    // Going byte by byte is enough for UTF-8: the characters looked for are ASCII, and no byte of
    // a multi-byte character has an ASCII value.
    const char c = utf8[i];
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      // Lets the result stand inside a double-quoted attribute too. Apostrophes pass unchanged, so
      // an attribute that holds such text must not be single-quoted.
      case '"':
        text += "&quot;";
        break;
      // Joined only with a digit on both sides: in "1 200 руб." the first space becomes &nbsp; and
      // the second stays a place to break. The digit before is taken from the output, the one
      // after from the input.
      case ' ':
        // A number is never broken across lines: "1 200,00" keeps its groups together.
        text += !text.empty() && IsDigit(text.back()) && next_is_digit() ? "&nbsp;" : " ";
        break;
      default:
        text += c;
    }
  }
  return text;
}

// A 1251 text as escaped UTF-8.
std::string Html(std::string_view cp1251) {
  return Escaped(Utf8From1251(cp1251));
}

// `tag` goes into both the opening and the closing tag, so it must be a bare element name without
// attributes.
std::string Cell(std::string_view html, const char* tag = "td") {
  return std::string("<") + tag + ">" + std::string(html) + "</" + tag + ">";
}

// A cell of a number or amount, kept on one line.
std::string NumberCell(std::string_view html) {
  return "<td class=\"num\">" + std::string(html) + "</td>";
}

// Goes through TotalText so that counts get the same digit grouping as amounts. The scaling
// multiplies first, so `n` times kScale must fit in int64_t.
std::string Count(int64_t n) {
  return Html(TotalText(Amount{n * Amount::kScale}, false));
}

void AddReconciliation(const AccountRecord& account, std::string& page) {
  page += "<h2>Сверка итогов</h2>\n";
  if (account.totals.empty()) {
    page += "<p>Итогов для сверки нет.</p>\n";
    return;
  }
  page += "<table class=\"totals\">\n<tr>" + Cell("Итог", "th") + Cell("В файле", "th") +
          Cell("Записано", "th") + Cell("Сверка", "th") + "</tr>\n";
  for (const AccountTotal& total : account.totals) {
    // The order of the tests matters: Equal is asked first, so "explained" is left for totals that
    // agree without being equal. The word becomes the row's class and picks its tint; "agrees" has
    // no style rule and stays plain.
    const char* state = total.Equal() ? "agrees" : total.Agrees() ? "explained" : "differs";
    page += std::string("<tr class=\"") + state + "\">" + Cell(Html(total.name)) +
            NumberCell(Html(TotalText(total.in_file, total.money))) +
            NumberCell(Html(TotalText(total.written, total.money))) +
            Cell(Html(Reconciliation(total))) + "</tr>\n";
    // Under an alarm, what the accountant checks next.
    if (const std::string check = NextCheck(total); !check.empty())
      page +=
          "<tr class=\"check\"><td colspan=\"4\">Что проверить: " + Html(check) + "</td></tr>\n";
  }
  page += "</table>\n";
  for (const std::string& note : account.notes)
    page += "<p class=\"note\">" + Html(note) + "</p>\n";
}

// The values the archive's rules replaced: each person and field once, with the units of the
// person the file holds and what the record no longer keeps.
void AddReplaced(const AccountRecord& account, std::string& page) {
  if (account.replaced.count == 0) return;
  page += "<h2>Заменено по правилам архива (" + Count(account.replaced.count) + ")</h2>\n";
  page +=
      "<p>Архив хранит одну запись итогов на человека: значение следующей записи того же лица "
      "заменяет в ней значение предыдущей. Заменённое есть только в файле.</p>\n";
  page += "<table class=\"replaced\">\n<tr>" + Cell("Лицо", "th") + Cell("Поле", "th") +
          Cell("Записей лица в файле", "th") + Cell("Заменившие записи, строки", "th") +
          Cell("Заменено", "th") + "</tr>\n";
  // Replacements covered by the listed rows; the line under the table gives the rest. With a count
  // of 12 and listed rows of 5 and 4, it reports 3.
  int64_t shown = 0;
  for (const ReplacedValue& value : account.replaced.listed) {
    shown += value.replacements;
    // One more record than replacements, as the first record replaced nothing: 2 replacements mean
    // 3 records in the file. The lines are those of the replacing records, so LinesOf gets the
    // count without the extra one.
    page += "<tr>" + Cell(Html(value.person)) + Cell(Html(value.field)) +
            NumberCell(Count(value.replacements + 1)) +
            Cell(Html(LinesOf(value.lines, value.replacements))) +
            NumberCell(Html(TotalText(value.held, true))) + "</tr>\n";
  }
  page += "</table>\n";
  if (account.replaced.count > shown)
    page += "<p>И ещё замен у лиц, не показанных здесь: " + Count(account.replaced.count - shown) +
            ".</p>\n";
}

void AddLeftOut(const AccountRecord& account, std::string& page) {
  // The heading is written even for zero, so that the page states outright that nothing was left
  // out.
  page += "<h2>Не перенесено (" + Count(account.left_out.count) + ")</h2>\n";
  if (account.left_out.count == 0) {
    page += "<p>Ничего.</p>\n";
    return;
  }
  page += "<table class=\"left-out\">\n<tr>" + Cell("Строки", "th") + Cell("Что", "th") +
          Cell("Записей", "th") + Cell("Сумма", "th") + Cell("Почему", "th") + "</tr>\n";
  for (const EntryGroup& group : account.left_out_groups) {
    // A group keeps the text of one entry, so with several entries it is marked as an example. The
    // result is HTML already and must not go through Html again.
    const std::string what = group.count > 1 ? "например: " + Html(group.what) : Html(group.what);
    // Entries left out by rule are marked in words as well as by colour. A group without a sum
    // gets an empty cell, not a zero that would read as an amount.
    page += std::string("<tr") + (group.by_rule ? " class=\"by-rule\"" : "") + ">" +
            Cell(Html(LinesOf(group.lines, group.count))) + Cell(what) +
            NumberCell(Count(group.count)) +
            NumberCell(group.has_sum ? Html(TotalText(group.sum, true)) : "") +
            Cell(Html(group.why) + (group.by_rule ? " (по правилам)" : "")) + "</tr>\n";
  }
  page += "</table>\n";
}

void AddChanged(const AccountRecord& account, std::string& page) {
  page += "<h2>Изменено при переносе (" + Count(account.changed.count) + ")</h2>\n";
  if (account.changed.count == 0) {
    page += "<p>Ничего.</p>\n";
    return;
  }
  page += "<table class=\"changed\">\n<tr>" + Cell("Строки", "th") + Cell("Поле", "th") +
          Cell("Значений", "th") + Cell("В файле", "th") + Cell("Записано", "th") +
          Cell("Почему", "th") + "</tr>\n";
  for (const EntryGroup& group : account.changed_groups) {
    // Marks both the file's value and the stored one, since a group of several changes shows just
    // one pair.
    const char* example = group.count > 1 ? "например: " : "";
    page += "<tr>" + Cell(Html(LinesOf(group.lines, group.count))) + Cell(Html(group.field)) +
            NumberCell(Count(group.count)) + Cell(example + Html(group.what)) +
            Cell(example + Html(group.stored)) + Cell(Html(group.why)) + "</tr>\n";
  }
  page += "</table>\n";
}

// Shown only when there is something: a run without notes gets the page it always had. Alike
// notes are one row, with their count and first lines.
void AddNoted(const AccountRecord& account, std::string& page) {
  if (account.noted.count == 0) return;
  page += "<h2>Замечания (" + Count(account.noted.count) + ")</h2>\n";
  page += "<table class=\"noted\">\n<tr>" + Cell("Строки", "th") + Cell("Замечание", "th") +
          Cell("Записей", "th") + "</tr>\n";
  for (const EntryGroup& group : account.noted_groups)
    page += "<tr>" + Cell(Html(LinesOf(group.lines, group.count))) + Cell(Html(group.why)) +
            NumberCell(Count(group.count)) + "</tr>\n";
  page += "</table>\n";
}

// A step of the scale: 1, 2 or 5 times a power of ten, of about a quarter of `largest` (units).
int64_t ScaleStep(int64_t largest) {
  // For a largest of 12 500 000 units the loop stops at 1 000 000, because 10 000 000 is over a
  // quarter. Five times that is over a third, twice is not, so the step is 2 000 000. The axis
  // thus never gets more than eight steps.
  int64_t step = 100;  // a kopeck
  while (step * 10 <= largest / 4) step *= 10;
  // The larger multiple is tried first; a third as the limit keeps at least three steps on the
  // axis whenever a multiple is taken.
  for (const int64_t times : {5, 2})
    if (step * times <= largest / 3) return step * times;
  return step;
}

// Income of each month as a bar of its row, its amount written beside it, over an axis with its
// scale; the statements give tax by year and rate, not by month, which a line under the chart
// says. Sized for a printed A4 page.
void AddChart(const AccountRecord& account, std::string& page) {
  static constexpr const char* kMonths[12] = {"Январь",   "Февраль", "Март",   "Апрель",
                                              "Май",      "Июнь",    "Июль",   "Август",
                                              "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  // Bars run from x = 80 to 550, leaving 130 on the right for the amount beside the longest one.
  // The axis lies at y = 8 + 12 * 22 = 272, and the 34 below it hold the labels and the currency.
  static constexpr int kWidth = 680, kLeft = 80, kBars = 470, kRow = 22, kBar = 14, kTop = 8;
  static constexpr int kAxis = kTop + 12 * kRow;
  static constexpr int kHeight = kAxis + 34;
  // Starting from zero means negative months do not affect the scale.
  int64_t largest = 0;
  for (const Amount income : account.month_income) largest = std::max(largest, income.units);
  // The scale's end and its steps stay within int64_t; a larger bar is drawn to the axis' end.
  largest = std::min(largest, std::numeric_limits<int64_t>::max() / 4);
  // At least 100 units, so that a year without income still has a step and an end above zero; x_of
  // divides by the end. A largest of 12 500 000 with steps of 2 000 000 needs seven of them and
  // ends at 14 000 000.
  const int64_t step = ScaleStep(std::max<int64_t>(largest, 100));
  // The axis ends at the first step at or past the largest bar.
  const int64_t end = std::max<int64_t>(largest / step + (largest % step != 0), 1) * step;
  // In floating point: units times the bars' width may pass the range of int64_t.
  auto x_of = [&](int64_t units) {
    // The clamp gives a negative month a bar of zero width, as an SVG width may not be negative.
    // With an end of 14 000 000, 12 500 000 units fall at 80 + 419 = 499, the fraction being
    // dropped.
    return kLeft + static_cast<int>(static_cast<double>(std::clamp<int64_t>(units, 0, end)) *
                                    kBars / static_cast<double>(end));
  };
  const std::string n = std::to_string(kHeight);
  page += "<h2>Доход по месяцам</h2>\n";
  page += "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
          std::to_string(kWidth) + " " + n + "\" width=\"" + std::to_string(kWidth) +
          "\" height=\"" + n +
          "\" role=\"img\" aria-label=\"Доход по месяцам\" font-family=\"sans-serif\" "
          "font-size=\"11\">\n";
  // The scale: a line and a label at each step.
  for (int64_t at = 0; at <= end; at += step) {
    const std::string x = std::to_string(x_of(at));
    page += "<line x1=\"" + x + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" + x + "\" y2=\"" +
            std::to_string(kAxis + 4) + "\" stroke=\"" + (at == 0 ? "#333" : "#ccc") + "\"/>\n";
    // The cut of three characters below takes off the comma and the kopecks, and is made before
    // Html turns the text into UTF-8 and entities.
    std::string label = TotalText(Amount{at}, true);
    // Whole roubles where the steps are.
    if (step >= Amount::kScale) label.resize(label.size() - 3);
    page += "<text x=\"" + x + "\" y=\"" + std::to_string(kAxis + 16) +
            "\" text-anchor=\"middle\">" + Html(label) + "</text>\n";
  }
  // Drawn after the scale lines so that it covers their grey where they cross.
  page += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kAxis) + "\" x2=\"" +
          std::to_string(kLeft + kBars) + "\" y2=\"" + std::to_string(kAxis) +
          "\" stroke=\"#333\"/>\n";
  page += "<text x=\"" + std::to_string(kLeft + kBars) + "\" y=\"" + std::to_string(kAxis + 30) +
          "\" text-anchor=\"end\">руб.</text>\n";
  for (size_t m = 0; m < 12; ++m) {
    const int y = kTop + static_cast<int>(m) * kRow;
    // month_income runs from January at index 0, in step with kMonths.
    const Amount income = account.month_income[m];
    const std::string amount = Html(TotalText(income, true));
    // Only the bar is clamped; the amount written beside it and in its tooltip is the real one.
    const int right = x_of(income.units);
    page += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(y + 11) +
            "\" text-anchor=\"end\">" + kMonths[m] + "</text>\n";
    page += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" +
            std::to_string(y + (kRow - kBar) / 2) + "\" width=\"" + std::to_string(right - kLeft) +
            "\" height=\"" + std::to_string(kBar) + "\" fill=\"#4a7fb5\"><title>Доход, месяц " +
            std::to_string(m + 1) + ": " + amount + "</title></rect>\n";
    page += "<text class=\"amount\" x=\"" + std::to_string(right + 4) + "\" y=\"" +
            std::to_string(y + 11) + "\">" + amount + "</text>\n";
  }
  page += "</svg>\n";
  // The text points to the reconciliation "above", so AddChart has to be called after
  // AddReconciliation.
  page +=
      "<p class=\"chart-note\">Налог справки дают за год по ставкам, не по месяцам: его итоги по "
      "ставкам — в сверке итогов выше.</p>\n";
}

}  // namespace

std::string RunReportHtml(const ReportHeading& heading, const AccountRecord& account) {
  // Long paths in the run table may break anywhere, or they would push it past the page's width.
  // Browsers commonly leave out backgrounds when printing, so the tints that tell the states apart
  // ask for exact colours.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Отчёт об импорте</title>\n<style>\n"
      "body{font-family:sans-serif;margin:2em;color:#222;max-width:180mm}\n"
      "table{border-collapse:collapse;margin-bottom:1em}\n"
      "td,th{border:1px solid #999;padding:2px 6px;text-align:left;vertical-align:top}\n"
      "table.run td{overflow-wrap:anywhere}\n"
      "td.num{white-space:nowrap;text-align:right}\n"
      "tr.differs td{background:#fde2dc}\n"
      "tr.explained td{background:#eef5e6}\n"
      "tr.check td{background:#fff6d6}\n"
      "tr.by-rule td{color:#555}\n"
      "svg.chart{max-width:100%;height:auto}\n"
      "@page{size:A4;margin:15mm}\n"
      "@media print{body{margin:0;max-width:none;font-size:10pt}"
      "tr,svg{break-inside:avoid}h2{break-after:avoid}"
      "tr.differs td,tr.explained td,tr.check td{-webkit-print-color-adjust:exact;"
      "print-color-adjust:exact}}\n"
      "</style>\n</head>\n<body>\n<h1>Отчёт об импорте</h1>\n";
  page += "<table class=\"run\">\n";
  // Escaped, not Html: the heading's texts are UTF-8, and converting them from 1251 would garble
  // the Cyrillic.
  page += "<tr>" + Cell("Режим", "th") + Cell(Escaped(heading.mode)) + "</tr>\n";
  page += "<tr>" + Cell("Файл", "th") + Cell(Escaped(heading.input)) + "</tr>\n";
  page += "<tr>" + Cell("Время", "th") + Cell(Escaped(heading.time)) + "</tr>\n";
  page += "<tr>" + Cell("Архив", "th") + Cell(Escaped(heading.archive)) + "</tr>\n";
  page += "<tr>" + Cell("Прочитано строк", "th") + Cell(Count(account.lines_read)) + "</tr>\n";
  // An empty unit name means there is no such count to show, and the row is left out.
  if (!account.unit_name.empty())
    page += "<tr>" + Cell("Прочитано: " + Html(account.unit_name), "th") +
            Cell(Count(account.units_read)) + "</tr>\n";
  page += "</table>\n";
  AddReconciliation(account, page);
  if (account.has_months) AddChart(account, page);
  AddReplaced(account, page);
  AddLeftOut(account, page);
  AddChanged(account, page);
  AddNoted(account, page);
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace telmo
