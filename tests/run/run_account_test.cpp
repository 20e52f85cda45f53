// The run account on its own: lists kept to their first 1,000 entries and counted whole, the
// engine's reports as changed values at the unit's line, the reconciliation's words, the closing
// sentence, and the report page built from an account.
#include "run/run_account.h"

#include <gtest/gtest.h>

#include <string>

#include "run/run_report.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

using testing::In1251;

TEST(RunAccountListTest, KeepsTheFirstThousandOfEachListAndCountsAll) {
  // The account follows this variable rather than a copy: it is built while the value is 0, yet
  // reports 100000 lines read at the end.
  int64_t lines = 0;
  RunAccount account(lines);
  for (int i = 1; i <= 100000; ++i) {
    lines = i;
    account.LeftOut(i, In1251("справка"), In1251("причина"));
    account.Changed(dbf::ValueChange::kCut, "telmo-new~sps.dbf", "SURNAME", "ab", "a");
  }
  const AccountRecord& record = account.record();
  EXPECT_EQ(record.lines_read, 100000);
  EXPECT_EQ(record.left_out.count, 100000);
  ASSERT_EQ(record.left_out.listed.size(), 1000u);
  EXPECT_EQ(record.left_out.Unlisted(), 99000);
  EXPECT_EQ(record.left_out.listed.back().line, 1000);
  EXPECT_EQ(record.changed.count, 100000);
  ASSERT_EQ(record.changed.listed.size(), 1000u);
  // The table is named as the archive knows it, not by its temporary file.
  EXPECT_EQ(record.changed.listed.front().field, "sps.SURNAME");

  const std::string page =
      RunReportHtml({"IMPORTXML06", "in.xml", "arch", "01.01.2026 10:00"}, record);
  // The cap on the lists also bounds the page, which would otherwise grow with every entry of a
  // large run.
  EXPECT_LT(page.size(), 2u * 1024 * 1024);
  EXPECT_NE(page.find("И ещё 99000, не показанных здесь."), std::string::npos);
}

TEST(RunAccountListTest, ChangesAreToldAtTheUnitLineOrElseAtTheLineReadLast) {
  int64_t lines = 7;
  RunAccount account(lines);
  account.Changed(dbf::ValueChange::kNotRead, "dox.dbf", "SUMMA", "12,5O", "0");
  account.SetUnitLine(3);
  // The unit line now wins although the line counter still stands at 7. Code page 866 has no angle
  // quotes, so each becomes a question mark.
  account.Changed(dbf::ValueChange::kReplaced866, "sps.dbf", "NAME", In1251("«Ас»"),
                  In1251("?Ас?"));
  const AccountRecord& record = account.record();
  ASSERT_EQ(record.changed.listed.size(), 2u);
  EXPECT_EQ(record.changed.listed[0].line, 7);
  EXPECT_EQ(record.changed.listed[0].field, "dox.SUMMA");
  EXPECT_EQ(Utf8From1251(record.changed.listed[0].why),
            "не читается как число или не помещается в поле: записан 0");
  EXPECT_EQ(record.changed.listed[1].line, 3);
}

TEST(RunAccountTotalsTest, ReconciliationSaysWhatTheDifferenceComesTo) {
  int64_t lines = 0;
  RunAccount account(lines);
  // Total returns the position of the total in the record, and its flag tells amounts from plain
  // counts. Asking again with the same name gives the same position instead of a second total.
  const int income = account.Total(In1251("Сумма доходов"), true);
  EXPECT_EQ(account.Total(In1251("Сумма доходов"), true), income);
  const int people = account.Total(In1251("Лица"), false);
  account.AddInFile(income, Amount{12345670000});
  // Amounts are held in ten-thousandths: 12000000 is 1 200,00, which the two entries left out
  // below, at 600,00 each, account for in full.
  account.AddWritten(income, Amount{12345670000 - 12000000});
  account.LeftOut(1204, In1251("запись"), In1251("месяц"), income, Amount{6000000});
  account.LeftOut(5531, In1251("запись"), In1251("месяц"), income, Amount{6000000});
  // A difference of 3 - 1 = 2 with no left-out entry tied to this total, so the text gives the
  // number and no reason.
  account.CountInFile(people, 3);
  account.CountWritten(people, 1);
  const AccountRecord& record = account.record();
  EXPECT_EQ(Utf8From1251(Reconciliation(record.totals[income])),
            "разница 1 200,00: оставлено записей: 2, строки 1204, 5531");
  // Left-out entries that hold no part of it explain nothing.
  EXPECT_EQ(Utf8From1251(Reconciliation(record.totals[people])), "разница 2");
  // The whole part of this amount is zero and cannot carry the sign, so the minus has to be
  // written separately.
  EXPECT_EQ(Utf8From1251(TotalText(Amount{-5000}, true)), "-0,50");
  EXPECT_EQ(Utf8From1251(TotalText(Amount{12345670000}, true)), "1 234 567,00");
  EXPECT_TRUE(record.HasFindings());
  // Both counts are 2 but measure different things: two entries left out, and two totals, income
  // and people, that do not agree.
  EXPECT_EQ(Utf8From1251(AccountSentence(record)),
            "Не перенесено записей: 2, не сходится итогов: 2.");
}

// Equal counts and nothing left out make no finding; the lines read do not count as one, and the
// sentence stays empty.
TEST(RunAccountTotalsTest, NoFindingsNoSentence) {
  int64_t lines = 5;
  RunAccount account(lines);
  const int statements = account.Total(In1251("Справки"), false);
  account.CountInFile(statements, 2);
  account.CountWritten(statements, 2);
  EXPECT_FALSE(account.record().HasFindings());
  EXPECT_EQ(AccountSentence(account.record()), "");
  EXPECT_EQ(Utf8From1251(Reconciliation(account.record().totals[statements])), "сходится");
}

TEST(RunReportTest, PageHoldsTheRunTheReconciliationTheChartAndTheListsEscaped) {
  int64_t lines = 12;
  RunAccount account(lines);
  account.SetUnitName(In1251("справки"));
  account.CountUnit();
  const int income = account.Total(In1251("Сумма доходов"), true);
  account.AddInFile(income, Amount{1000000});
  account.AddWritten(income, Amount{1000000});
  account.AddMonth(3, Amount{1000000});
  account.Note(In1251("Взносы в таблицы не записываются."));
  // The text holds an opening and a closing angle bracket and an ampersand, the characters that
  // must be escaped to appear as text in the page.
  account.LeftOut(9, In1251("текст <вне> справок & прочее"), In1251("не прочитан"));
  // The run details are passed in UTF-8 and the account's texts in code page 1251; the page must
  // hold both in UTF-8, as its charset line says.
  const std::string page =
      RunReportHtml({"IMPORTXML06", "/in/файл.xml", "/arch", "14.12.2026 18:00"}, account.record());
  // The amount 1000000 must read as 100,00 both in the table and in the label of month 3. No value
  // was changed in this run, yet the heading of that list is still expected, with a count of 0.
  for (const char* part :
       {"<meta charset=\"utf-8\">", "<td>IMPORTXML06</td>", "<td>/in/файл.xml</td>",
        "<td>14.12.2026 18:00</td>", "<table class=\"totals\">", "<td>Сумма доходов</td>",
        "<td>100,00</td>", "<td>сходится</td>", "<svg class=\"chart\"", "Доход, месяц 3: 100,00",
        "Налог справки дают за год по ставкам, не по месяцам",
        "<p class=\"note\">Взносы в таблицы не записываются.</p>",
        "текст &lt;вне&gt; справок &amp; прочее",
        "<h2>Изменено при переносе (0)</h2>"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // The chart is drawn as plain markup, so the page has to work without any script.
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace telmo
