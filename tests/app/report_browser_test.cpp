// The run report opened in a real browser: headless Chromium loads the page of a sample run,
// leaves a screenshot in the test output folder (build/test-output/), and the text it renders
// holds the run, the reconciliation table with the people and the tax and what to check under its
// alarm, and the chart with its months, amounts and scale as text and the line that tells where
// the tax is.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "app/batch_view.h"
#include "app/modes.h"
#include "tests/support/process.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// The browser the setup script installs, or an empty path.
fs::path Chromium() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}
#endif

TEST(ReportBrowserTest, ChromiumShowsTheReconciliationAndTheChart) {
#ifdef _WIN32
  GTEST_SKIP() << "no browser under wine: the report page is checked by the Linux build";
#else
  const fs::path chromium = Chromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";

  testing::TempArchive archive;
  const fs::path input = archive.dir() / "statements.xml";
  // The sample with one income entry of month "13" added, so the report has something to list.
  std::string text = testing::ReadFile(fs::path(TELMO_SOURCE_DIR) / "samples" / "input" /
                                       "ДОХОД_2НДФЛ_7701_7701234567_2006.xml");
  const std::string entry = testing::In1251("<ДохВыч>");
  text.insert(text.find(entry),
              testing::In1251("<ДохВыч><НомМес>13</НомМес><КодДоход>2000"
                              "</КодДоход><СумДоход>1200.00</СумДоход></ДохВыч>"));
  testing::WriteFile(input, text);
  ASSERT_EQ(RunBatch(*ModeFromWord("IMPORTXML06"), input, archive.dir()), 0);
  const fs::path report = archive.File("Tmp/telmo-import-report.html");
  ASSERT_TRUE(fs::exists(report));

  const fs::path output = fs::path(TELMO_BINARY_DIR) / "test-output";
  fs::create_directories(output);
  const fs::path profile = archive.dir() / "chromium-profile";
  const std::vector<std::string> common = {"--headless",
                                           "--no-sandbox",
                                           "--disable-gpu",
                                           "--no-first-run",
                                           "--disable-background-networking",
                                           "--disable-component-update",
                                           "--disable-sync",
                                           "--user-data-dir=" + profile.string()};
  const std::string url = "file://" + report.string();

  std::vector<std::string> screenshot = common;
  screenshot.push_back("--window-size=1000,1400");
  screenshot.push_back("--screenshot=" + (output / "telmo-import-report.png").string());
  screenshot.push_back(url);
  const testing::ProcessOutcome shot = testing::RunProgram(chromium, screenshot);
  EXPECT_EQ(shot.exit_code, 0) << shot.err;
  EXPECT_GT(fs::file_size(output / "telmo-import-report.png"), 1000u);

  std::vector<std::string> dump = common;
  dump.push_back("--dump-dom");
  dump.push_back(url);
  const testing::ProcessOutcome dom = testing::RunProgram(chromium, dump);
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  for (const char* part :
       {"Отчёт об импорте", "IMPORTXML06", "Сверка итогов", "<table class=\"totals\">",
        "Сумма доходов", "разница 1&nbsp;200,00: оставлено записей: 1, строка", "сходится",
        "Физические лица", "Налог исчисленный, ставки 13%, 30%",
        // Under the alarm, what to check next.
        "<tr class=\"check\"><td colspan=\"4\">Что проверить: Сверьте с файлом записи",
        // The chart as text on paper: each month named with its amount, and the scale.
        "<svg class=\"chart\"", ">Январь</text>", ">Декабрь</text>", "<text class=\"amount\"",
        ">руб.</text>", ">0</text>", "Доход, месяц 1:",
        // The statements give tax by year and rate: the page says so under the chart.
        "Налог справки дают за год по ставкам, не по месяцам",
        "запись о доходе за месяц «13», сумма 1&nbsp;200,00"}) {
    EXPECT_NE(dom.out.find(part), std::string::npos) << part;
  }
  // Every month's amount is written beside its bar.
  const std::regex amount("<text class=\"amount\"[^>]*>[0-9]+(&nbsp;[0-9]{3})*,[0-9]{2}</text>");
  EXPECT_EQ(std::distance(std::sregex_iterator(dom.out.begin(), dom.out.end(), amount),
                          std::sregex_iterator()),
            12);
#endif
}

}  // namespace
}  // namespace telmo
