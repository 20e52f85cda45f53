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
  int64_t lines = 0;
  // The account is given the counter itself, not a value at a moment: the loop only moves lines,
  // and lines_read must follow it to 100000.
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
  // Unlisted is what the cap hides: 100000 counted less 1000 listed leaves 99000.
  EXPECT_EQ(record.left_out.Unlisted(), 99000);
  EXPECT_EQ(record.left_out.listed.back().line, 1000);
  EXPECT_EQ(record.changed.count, 100000);
  ASSERT_EQ(record.changed.listed.size(), 1000u);
  // The table is named as the archive knows it, not by its temporary file.
  EXPECT_EQ(record.changed.listed.front().field, "sps.SURNAME");

  const std::string page =
      RunReportHtml({"IMPORTXML06", "in.xml", "arch", "01.01.2026 10:00"}, record);
  // Two lists of 100000 entries went in, so the page can stay below 2 MiB only while it is built
  // from the capped lists and the groups.
  EXPECT_LT(page.size(), 2u * 1024 * 1024);
  // Alike entries are one group, counted whole, which the page shows once.
  ASSERT_EQ(record.left_out_groups.size(), 1u);
  EXPECT_EQ(record.left_out_groups[0].count, 100000);
  // A group keeps its first three lines as samples. The page derives the rest from the count:
  // 100000 less the 3 shown gives the 99 997 searched for below.
  EXPECT_EQ(record.left_out_groups[0].lines, (std::vector<int64_t>{1, 2, 3}));
  ASSERT_EQ(record.changed_groups.size(), 1u);
  EXPECT_EQ(record.changed_groups[0].count, 100000);
  EXPECT_EQ(record.changed_groups[0].field, "sps.SURNAME");
  EXPECT_NE(page.find("<td>1, 2, 3 … и ещё 99&nbsp;997</td>"), std::string::npos);
  EXPECT_EQ(page.find(In1251("причина")), page.rfind(In1251("причина")));
}

TEST(RunAccountListTest, ChangesAreToldAtTheUnitLineOrElseAtTheLineReadLast) {
  int64_t lines = 7;
  RunAccount account(lines);
  // No unit line has been set yet, so this change must take the counter's value, 7. The text ends
  // in a letter O instead of a zero, which is why it cannot be read as a number.
  account.Changed(dbf::ValueChange::kNotRead, "dox.dbf", "SUMMA", "12,5O", "0");
  account.SetUnitLine(3);
  account.Changed(dbf::ValueChange::kReplaced866, "sps.dbf", "NAME", In1251("«Ас»"),
                  In1251("?Ас?"));
  const AccountRecord& record = account.record();
  ASSERT_EQ(record.changed.listed.size(), 2u);
  EXPECT_EQ(record.changed.listed[0].line, 7);
  // The field name is the table's file name without its extension, a dot and the column.
  EXPECT_EQ(record.changed.listed[0].field, "dox.SUMMA");
  EXPECT_EQ(Utf8From1251(record.changed.listed[0].why),
            "не читается как число или не помещается в поле: записан 0");
  EXPECT_EQ(record.changed.listed[1].line, 3);
}

TEST(RunAccountTotalsTest, ReconciliationSaysWhatTheDifferenceComesTo) {
  int64_t lines = 0;
  RunAccount account(lines);
  const int income = account.Total(In1251("Сумма доходов"), true);
  // A total is found by its name: asking again returns the same index instead of opening a second
  // total, so callers may ask wherever they need it.
  EXPECT_EQ(account.Total(In1251("Сумма доходов"), true), income);
  const int people = account.Total(In1251("Лица"), false);
  // An Amount counts ten-thousandths of a rouble: 12345670000 is 1 234 567,00, and the 12000000
  // held back on the next line is 1 200,00.
  account.AddInFile(income, Amount{12345670000});
  account.AddWritten(income, Amount{12345670000 - 12000000});
  // With no cause given, a left-out entry counts as a fault. The two amounts of 600,00 cover the
  // whole 1 200,00, yet the total still does not agree.
  account.LeftOut(1204, In1251("запись"), In1251("месяц"), income, Amount{6000000});
  account.LeftOut(5531, In1251("запись"), In1251("месяц"), income, Amount{6000000});
  // This total was opened with false as its second argument, so it holds plain counts: 3 in the
  // file less 1 written prints as 2, without kopecks.
  account.CountInFile(people, 3);
  account.CountWritten(people, 1);
  const AccountRecord& record = account.record();
  EXPECT_EQ(Utf8From1251(Reconciliation(record.totals[income])),
            "разница 1 200,00: оставлено записей: 2, строки 1204, 5531");
  // Left-out entries that hold no part of it explain nothing.
  EXPECT_EQ(Utf8From1251(Reconciliation(record.totals[people])), "разница 2");
  // The sign must survive when the whole roubles are zero: -5000 is half a rouble below zero, and
  // formatting the rouble part alone would lose the minus.
  EXPECT_EQ(Utf8From1251(TotalText(Amount{-5000}, true)), "-0,50");
  EXPECT_EQ(Utf8From1251(TotalText(Amount{12345670000}, true)), "1 234 567,00");
  EXPECT_TRUE(record.HasFindings());
  // Both totals are counted as not agreeing: the income one because a fault explains it, the
  // people one because nothing does.
  EXPECT_EQ(Utf8From1251(AccountSentence(record)),
            "Не перенесено записей: 2, не сходится итогов: 2.");
}

TEST(RunAccountTotalsTest, NoFindingsNoSentence) {
  // Lines having been read is not a finding by itself. Only entries left out, changed values or
  // totals that disagree may bring a closing sentence.
  int64_t lines = 5;
  RunAccount account(lines);
  const int statements = account.Total(In1251("Справки"), false);
  account.CountInFile(statements, 2);
  account.CountWritten(statements, 2);
  EXPECT_FALSE(account.record().HasFindings());
  EXPECT_EQ(AccountSentence(account.record()), "");
  EXPECT_EQ(Utf8From1251(Reconciliation(account.record().totals[statements])), "сходится");
}

// The causes of a difference: those of the rules (units left out by them, values replaced, values
// without a field) make a total agree when they explain it to the kopeck; a fault, or a remainder
// no cause explains, keeps it an alarm, with what to check next.
TEST(RunAccountTotalsTest, CausesOfTheRulesExplainADifferenceFaultsDoNot) {
  // One share of a difference, handed to Explain: why it arose, the line to name and how much of
  // the difference it covers.
  struct Part {
    Cause cause;
    int64_t line;
    // Multiplied by 100 before it becomes an Amount, as are the two sides of the total: 200 here
    // is 2,00 in the texts.
    int64_t kopecks;
  };
  struct Case {
    const char* name;
    int64_t in_file, written;  // kopecks
    std::vector<Part> parts;
    // True when the causes of the rules cover the difference exactly, or when there is no
    // difference at all.
    bool agrees;
    const char* reconciliation;
    const char* check;
  };
  // The wording depends on coverage. A cause that explains the whole difference is named without
  // its amount; once there are several causes or a remainder, each gets one. In the case of the
  // rules and a remainder, 1000 less 100 is 9,00, the replaced value covers 7,00, and the 2,00
  // left over keeps the total an alarm and is what the next check speaks of.
  const std::vector<Case> cases = {
      {"equal", 100, 100, {}, true, "сходится", ""},
      {"equal to the kopeck", 100, 100, {{Cause::kLeftOut, 4, 0}}, true, "сходится", ""},
      {"a unit left out by the rules",
       300,
       100,
       {{Cause::kLeftOutByRule, 7, 200}},
       true,
       "сходится с учётом: записей, не перенесённых по правилам: 1, строка 7",
       ""},
      {"values replaced and left out by the rules",
       1000,
       100,
       {{Cause::kLeftOutByRule, 7, 200}, {Cause::kReplaced, 9, 700}},
       true,
       "сходится с учётом: записей, не перенесённых по правилам: 1 на сумму 2,00, строка 7; "
       "значений, заменённых следующими записями того же лица: 1 на сумму 7,00, строка 9",
       ""},
      {"a fault that explains it all",
       300,
       100,
       {{Cause::kLeftOut, 5, 200}},
       false,
       "разница 2,00: оставлено записей: 1, строка 5",
       "Сверьте с файлом записи, которые не перенесены: строка 5."},
      {"the rules and a remainder",
       1000,
       100,
       {{Cause::kReplaced, 9, 700}},
       false,
       "разница 9,00: значений, заменённых следующими записями того же лица: 1 на сумму 7,00, "
       "строка 9; не объяснено 2,00",
       "Остаток 2,00 не объясняют ни оставленные записи, ни изменённые или заменённые значения: "
       "сверьте этот итог в файле с таблицами архива."},
      {"a value changed",
       500,
       100,
       {{Cause::kChanged, 3, 400}},
       false,
       "разница 4,00: изменено значений: 1, строка 3",
       "Сверьте значения, изменённые при переносе: строка 3."},
      {"nothing explains it",
       500,
       100,
       {},
       false,
       "разница 4,00",
       "Остаток 4,00 не объясняют ни оставленные записи, ни изменённые или заменённые значения: "
       "сверьте этот итог в файле с таблицами архива."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t lines = 0;
    // A fresh account for each case, because totals are found by name and the same name would
    // otherwise gather the amounts of earlier cases.
    RunAccount account(lines);
    const int total = account.Total(In1251("Сумма"), true);
    account.AddInFile(total, Amount{c.in_file * 100});
    account.AddWritten(total, Amount{c.written * 100});
    for (const Part& part : c.parts)
      account.Explain(total, part.line, Amount{part.kopecks * 100}, part.cause);
    const AccountTotal& held = account.record().totals[static_cast<size_t>(total)];
    EXPECT_EQ(held.Agrees(), c.agrees);
    EXPECT_EQ(Utf8From1251(Reconciliation(held)), c.reconciliation);
    EXPECT_EQ(Utf8From1251(NextCheck(held)), c.check);
    // Only an alarm counts in the closing message.
    const std::string sentence = Utf8From1251(AccountSentence(account.record()));
    // The searched words are the tail of the phrase for totals that disagree, so they must be
    // absent whenever the total agrees, even with causes attached.
    EXPECT_EQ(sentence.find("сходится итогов") != std::string::npos, !c.agrees) << sentence;
  }
}

// The tax of rates the tables have no field for is not stored by design; a value replaced is
// listed by person and field with the units of that person and what the record no longer holds.
TEST(RunAccountTotalsTest, ValuesNotStoredAndReplacedAreNamed) {
  int64_t lines = 0;
  RunAccount account(lines);
  // This total has 500,00 in the file and nothing written. The rules take 100,00 of it, and the
  // remaining 400,00 has to be put down to the missing fields.
  const int no_field = account.Total(In1251("Налог, ставка 35%"), true);
  const int tax = account.Total(In1251("Налог, ставка 13%"), true);
  account.AddInFile(no_field, Amount{5000000});
  account.LeftOut(3, In1251("справка"), In1251("заменена"), no_field, Amount{1000000},
                  Cause::kLeftOutByRule);
  // No amount is passed: the reconciliation works out for itself what is left after the other
  // causes, here 500,00 less 100,00.
  account.NotStored(no_field);
  account.AddInFile(tax, Amount{4000000});
  // The 300,00 missing from this total is covered exactly by the two replacements below, 100,00
  // and 200,00, so it agrees without a remainder.
  account.AddWritten(tax, Amount{1000000});
  account.SetUnitLine(8);
  int named = 0;
  // The name is passed as a callable so that it is worked out only when needed; the counter shows
  // how often that happens.
  const auto petrov = [&named] {
    ++named;
    return In1251("ПЕТРОВ ИВАН");
  };
  // Replaced is given no line. It takes the unit line, which is why SetUnitLine comes before each
  // call and the lines end up as 8 and 12.
  account.Replaced(tax, 5, petrov, "telmo-new~msc.dbf", "NALOG13", Amount{1000000});
  account.SetUnitLine(12);
  account.Replaced(tax, 5, petrov, "telmo-new~msc.dbf", "NALOG13", Amount{2000000});
  const AccountRecord& record = account.record();
  EXPECT_EQ(Utf8From1251(Reconciliation(record.totals[static_cast<size_t>(no_field)])),
            "сходится с учётом: записей, не перенесённых по правилам: 1 на сумму 100,00, строка "
            "3; в таблицах нет полей: 400,00");
  EXPECT_EQ(Utf8From1251(Reconciliation(record.totals[static_cast<size_t>(tax)])),
            "сходится с учётом: значений, заменённых следующими записями того же лица: 2, "
            "строки 8, 12");
  EXPECT_EQ(record.replaced.count, 2);
  // Both calls share the number 5, the table and the field, so they merge into one listed entry
  // while the count still says 2.
  ASSERT_EQ(record.replaced.listed.size(), 1u);
  const ReplacedValue& value = record.replaced.listed[0];
  EXPECT_EQ(value.field, "msc.NALOG13");
  EXPECT_EQ(value.replacements, 2);
  // What the record no longer holds adds up over the replacements: 1000000 and 2000000 make
  // 300,00.
  EXPECT_EQ(value.held, Amount{3000000});
  EXPECT_EQ(value.lines, (std::vector<int64_t>{8, 12}));
  // The names are asked once, when the person is listed.
  EXPECT_EQ(named, 1);
  // Entries left out and values replaced by the rules have their own wording, and no total is
  // reported, since both agree.
  EXPECT_EQ(Utf8From1251(AccountSentence(record)),
            "Не перенесено по правилам: 1, заменено по правилам: 2.");
  const std::string page = RunReportHtml({"IMPORTXML06", "in.xml", "arch", "t"}, record);
  for (const char* part :
       {"Заменено по правилам архива (2)", "<td>ПЕТРОВ ИВАН</td>", "<td>msc.NALOG13</td>",
        "<td class=\"num\">3</td>", "<td>8, 12</td>", "<td class=\"num\">300,00</td>"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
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
  // The angle brackets and the ampersand are there to be escaped: copied raw into the page they
  // would be taken for markup.
  account.LeftOut(9, In1251("текст <вне> справок & прочее"), In1251("не прочитан"));
  // The run's details are given in UTF-8 while the account holds code page 1251. Both have to come
  // out as UTF-8, the encoding the page declares.
  const std::string page =
      RunReportHtml({"IMPORTXML06", "/in/файл.xml", "/arch", "14.12.2026 18:00"}, account.record());
  for (const char* part :
       {"<meta charset=\"utf-8\">", "<td>IMPORTXML06</td>", "<td>/in/файл.xml</td>",
        "<td>14.12.2026&nbsp;18:00</td>", "<table class=\"totals\">", "<td>Сумма доходов</td>",
        "<td class=\"num\">100,00</td>",
        // The chart on paper: the month named, its amount beside its bar, a scale of 20 roubles.
        ">Март</text>", "<text class=\"amount\" x=\"554\" y=\"63\">100,00</text>", ">20</text>",
        ">100</text>", ">руб.</text>", "<td>сходится</td>", "<svg class=\"chart\"",
        "Доход, месяц 3: 100,00", "Налог справки дают за год по ставкам, не по месяцам",
        "<p class=\"note\">Взносы в таблицы не записываются.</p>",
        "текст &lt;вне&gt; справок &amp; прочее", "<h2>Изменено при переносе (0)</h2>"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // Searched without its closing bracket, so that a script tag with attributes is caught too.
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace telmo
