#include "run/run_report.h"

#include <algorithm>

#include "text/codepage.h"

namespace telmo {
namespace {

// `utf8` with the characters that HTML gives a meaning escaped.
std::string Escaped(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  for (const char c : utf8) {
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
      case '"':
        text += "&quot;";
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

std::string Cell(std::string_view html, const char* tag = "td") {
  return std::string("<") + tag + ">" + std::string(html) + "</" + tag + ">";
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
    page += std::string("<tr class=\"") + (total.Agrees() ? "agrees" : "differs") + "\">" +
            Cell(Html(total.name)) + Cell(Html(TotalText(total.in_file, total.money))) +
            Cell(Html(TotalText(total.written, total.money))) + Cell(Html(Reconciliation(total))) +
            "</tr>\n";
  }
  page += "</table>\n";
  for (const std::string& note : account.notes) page += "<p class=\"note\">" + Html(note) + "</p>\n";
}

// "и ещё N, не показанных здесь" under a list that holds fewer entries than were counted.
void AddUnlisted(int64_t unlisted, std::string& page) {
  if (unlisted > 0) page += "<p>И ещё " + std::to_string(unlisted) + ", не показанных здесь.</p>\n";
}

void AddLeftOut(const AccountRecord& account, std::string& page) {
  page += "<h2>Не перенесено (" + std::to_string(account.left_out.count) + ")</h2>\n";
  if (account.left_out.count == 0) {
    page += "<p>Ничего.</p>\n";
    return;
  }
  page += "<table class=\"left-out\">\n<tr>" + Cell("Строка", "th") + Cell("Что", "th") +
          Cell("Почему", "th") + "</tr>\n";
  for (const LeftOutEntry& entry : account.left_out.listed)
    page += "<tr>" + Cell(std::to_string(entry.line)) + Cell(Html(entry.what)) +
            Cell(Html(entry.why)) + "</tr>\n";
  page += "</table>\n";
  AddUnlisted(account.left_out.Unlisted(), page);
}

void AddChanged(const AccountRecord& account, std::string& page) {
  page += "<h2>Изменено при переносе (" + std::to_string(account.changed.count) + ")</h2>\n";
  if (account.changed.count == 0) {
    page += "<p>Ничего.</p>\n";
    return;
  }
  page += "<table class=\"changed\">\n<tr>" + Cell("Строка", "th") + Cell("Поле", "th") +
          Cell("В файле", "th") + Cell("Записано", "th") + Cell("Почему", "th") + "</tr>\n";
  for (const ChangedValue& change : account.changed.listed)
    page += "<tr>" + Cell(std::to_string(change.line)) + Cell(Html(change.field)) +
            Cell(Html(change.value)) + Cell(Html(change.stored)) + Cell(Html(change.why)) +
            "</tr>\n";
  page += "</table>\n";
  AddUnlisted(account.changed.Unlisted(), page);
}

// Shown only when there is something: a run without notes gets the page it always had.
void AddNoted(const AccountRecord& account, std::string& page) {
  if (account.noted.count == 0) return;
  page += "<h2>Замечания (" + std::to_string(account.noted.count) + ")</h2>\n";
  page +=
      "<table class=\"noted\">\n<tr>" + Cell("Строка", "th") + Cell("Замечание", "th") + "</tr>\n";
  for (const NotedEntry& entry : account.noted.listed)
    page += "<tr>" + Cell(std::to_string(entry.line)) + Cell(Html(entry.text)) + "</tr>\n";
  page += "</table>\n";
  AddUnlisted(account.noted.Unlisted(), page);
}

// Income of each month as bars, scaled to the largest of them; the statements give tax by year
// and rate, not by month, which a line under the chart says.
void AddChart(const AccountRecord& account, std::string& page) {
  static constexpr int kWidth = 720, kHeight = 220, kTop = 20, kBottom = 200, kLeft = 30;
  static constexpr int kSlot = 56, kBar = 36;
  int64_t largest = 1;
  for (const Amount income : account.month_income) largest = std::max(largest, income.units);
  page += "<h2>Доход по месяцам</h2>\n";
  page += "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
          std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
          "\" role=\"img\" aria-label=\"Доход по месяцам\">\n";
  page += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kBottom) +
          "\" x2=\"" + std::to_string(kWidth - 10) + "\" y2=\"" + std::to_string(kBottom) +
          "\" stroke=\"#333\"/>\n";
  for (size_t m = 0; m < 12; ++m) {
    const int x = kLeft + 8 + static_cast<int>(m) * kSlot;
    const std::string month = std::to_string(m + 1);
    const Amount income = account.month_income[m];
    const int h =
        static_cast<int>(std::max<int64_t>(income.units, 0) * (kBottom - kTop) / largest);
    page += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(kBottom - h) +
            "\" width=\"" + std::to_string(kBar) + "\" height=\"" + std::to_string(h) +
            "\" fill=\"#4a7fb5\"><title>Доход, месяц " + month + ": " +
            Html(TotalText(income, true)) + "</title></rect>\n";
    page += "<text x=\"" + std::to_string(x + kBar / 2) + "\" y=\"" +
            std::to_string(kBottom + 16) + "\" text-anchor=\"middle\" font-size=\"12\">" +
            month + "</text>\n";
  }
  page += "</svg>\n";
  page +=
      "<p class=\"chart-note\">Налог справки дают за год по ставкам, не по месяцам: его итоги по "
      "ставкам — в сверке итогов выше.</p>\n";
}

}  // namespace

std::string RunReportHtml(const ReportHeading& heading, const AccountRecord& account) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Отчёт об импорте</title>\n<style>\n"
      "body{font-family:sans-serif;margin:2em;color:#222}\n"
      "table{border-collapse:collapse;margin-bottom:1em}\n"
      "td,th{border:1px solid #999;padding:2px 6px;text-align:left;vertical-align:top}\n"
      "tr.differs td{background:#fde2dc}\n"
      "table.totals td:nth-child(2),table.totals td:nth-child(3){white-space:nowrap;"
      "text-align:right}\n"
      "</style>\n</head>\n<body>\n<h1>Отчёт об импорте</h1>\n";
  page += "<table class=\"run\">\n";
  page += "<tr>" + Cell("Режим", "th") + Cell(Escaped(heading.mode)) + "</tr>\n";
  page += "<tr>" + Cell("Файл", "th") + Cell(Escaped(heading.input)) + "</tr>\n";
  page += "<tr>" + Cell("Время", "th") + Cell(Escaped(heading.time)) + "</tr>\n";
  page += "<tr>" + Cell("Архив", "th") + Cell(Escaped(heading.archive)) + "</tr>\n";
  page +=
      "<tr>" + Cell("Прочитано строк", "th") + Cell(std::to_string(account.lines_read)) + "</tr>\n";
  if (!account.unit_name.empty())
    page += "<tr>" + Cell("Прочитано: " + Html(account.unit_name), "th") +
            Cell(std::to_string(account.units_read)) + "</tr>\n";
  page += "</table>\n";
  AddReconciliation(account, page);
  if (account.has_months) AddChart(account, page);
  AddLeftOut(account, page);
  AddChanged(account, page);
  AddNoted(account, page);
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace telmo
