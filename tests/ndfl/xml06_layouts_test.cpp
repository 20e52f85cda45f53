// Mode IMPORTXML06 on the layouts from 2011 on (2-NDFL 5.01 to 5.06, appendix 1 of the 6-NDFL
// report): the fields each layout family fills, corrections, refusals, and the same statement
// written in the 2006 layout and in 5.06.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ndfl/xml06_reading.h"
#include "platform/error.h"
#include "run/settings.h"
#include "tests/support/process.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

using testing::In1251;
using testing::ReadTable;
using testing::Record;
using testing::RunMode;
using testing::TempArchive;
namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

std::string Added(int count) {
  return "Добавлено " + std::to_string(count) + " строк";
}

// The fields of `records` named in `fields`, one "A|B|C" line per record.
std::vector<std::string> Rows(const std::vector<Record>& records,
                              const std::vector<std::string>& fields) {
  std::vector<std::string> rows;
  for (const Record& record : records) {
    std::string row;
    for (const std::string& field : fields) {
      if (!row.empty()) row += "|";
      row += record.at(field);
    }
    rows.push_back(row);
  }
  return rows;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).generic_string()] = testing::ReadFile(entry.path());
    }
  }
  return files;
}

class LaterLayoutTest : public ::testing::Test {
 protected:
  Messages Convert(const std::string& utf8, const std::string& name = "input.xml") {
    const fs::path input = archive_.dir() / fs::u8path(name);
    testing::WriteFile(input, In1251(utf8));
    return RunMode(testing::Mode("IMPORTXML06"), archive_, input);
  }
  std::vector<Record> Table(const std::string& name) {
    return ReadTable(archive_.File("Tmp/" + name));
  }
  std::string Firma(const std::string& key) {
    return Utf8From1251(
        IniFile(archive_.File("Tmp/IstDoh.ini")).ReadString("Firma", In1251(key), ""));
  }

  TempArchive archive_;
};

const std::string kHeader506 =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
    "<Файл ИдФайл=\"NO_NDFL2_1\" ВерсПрог=\"1\" ВерсФорм=\"5.06\">\r\n"
    "<Документ КНД=\"1151078\" ДатаДок=\"01.03.2021\" ОтчетГод=\"2020\" Признак=\"1\" "
    "КодНО=\"7701\">\r\n"
    "<СвНА ОКТМО=\"45382000\" Тлф=\"123-45-67\">\r\n"
    "<СвНАЮЛ НаимОрг=\"ООО &quot;Ромашка&quot;\" ИННЮЛ=\"7701234567\" КПП=\"770101001\"/>\r\n"
    "</СвНА>\r\n<Подписант ПрПодп=\"1\"><ФИО Фамилия=\"Петрова\" Имя=\"Анна\"/></Подписант>\r\n";
const std::string kFooter506 = "</Документ>\r\n</Файл>\r\n";

// A 5.06 statement of `surname` numbered `number` with correction `correction` and one income.
std::string Statement506(const std::string& surname, const std::string& number,
                         const std::string& correction, const std::string& sum = "100.00") {
  return "<НДФЛ-2 НомСпр=\"" + number + "\" НомКорр=\"" + correction +
         "\">\r\n<ПолучДох Статус=\"1\" ДатаРожд=\"01.01.1980\" Гражд=\"643\">"
         "<ФИО Фамилия=\"" +
         surname +
         "\" Имя=\"Ян\"/><УдЛичнФЛ КодУдЛичн=\"21\" СерНомДок=\"1\"/></ПолучДох>\r\n"
         "<СведДох Ставка=\"13\"><СумИтНалПер НалИсчисл=\"13\" НалУдерж=\"13\"/>"
         "<ДохВыч><СвСумДох Месяц=\"01\" КодДоход=\"2000\" СумДоход=\"" +
         sum + "\"/></ДохВыч></СведДох>\r\n</НДФЛ-2>\r\n";
}

TEST_F(LaterLayoutTest, Layout504WithAddressFillsThePersonAndItsNotices) {
  const Messages messages = Convert(
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
      "<Файл ИдФайл=\"NO_NDFL2_1\" ВерсПрог=\"1\" ВерсФорм=\"5.04\">\r\n"
      "<СвРекв ОКТМО=\"45382000\" ОтчетГод=\"2016\" ПризнакФ=\"1\"><СвЮЛ ИННЮЛ=\"7701234567\" "
      "КПП=\"770101001\"/></СвРекв>\r\n"
      "<Документ КНД=\"1151078\" ДатаДок=\"01.03.2017\" НомСпр=\"5\" ОтчетГод=\"2016\" "
      "Признак=\"1\" НомКорр=\"00\" КодНО=\"7701\">\r\n"
      "<СвНА ОКТМО=\"45382000\" Тлф=\"8495\"><СвНАФЛ ИННФЛ=\"771234567890\">"
      "<ФИО Фамилия=\"Агентов\" Имя=\"Пётр\" Отчество=\"Ильич\"/></СвНАФЛ></СвНА>\r\n"
      "<ПолучДох ИННФЛ=\"770112345678\" Статус=\"2\" ДатаРожд=\"12.03.1970\" Гражд=\"643\">\r\n"
      "<ФИО Фамилия=\"Иванов\" Имя=\"Иван\" Отчество=\"Иванович\"/>\r\n"
      "<УдЛичнФЛ КодУдЛичн=\"21\" СерНомДок=\"45 03 123456\"/>\r\n"
      "<АдрМЖРФ Индекс=\"125047\" КодРегион=\"77\" Улица=\"Тверская ул\" Дом=\"12\" "
      "Корпус=\"2\" Кварт=\"45\"/>\r\n"
      "</ПолучДох>\r\n"
      "<СведДох Ставка=\"13\">\r\n"
      "<ДохВыч><СвСумДох Месяц=\"01\" КодДоход=\"2000\" СумДоход=\"45000.00\">"
      "<СвСумВыч КодВычет=\"503\" СумВычет=\"4000.00\"/></СвСумДох></ДохВыч>\r\n"
      "<НалВычССИ><ПредВычССИ КодВычет=\"126\" СумВычет=\"1400.00\"/>"
      "<УведСоцВыч НомерУвед=\"s1\" ДатаУвед=\"01.02.2016\" ИФНСУвед=\"7702\"/>"
      "<УведИмущВыч НомерУвед=\"p1\" ДатаУвед=\"02.02.2016\" ИФНСУвед=\"7703\"/></НалВычССИ>\r\n"
      "<СумИтНалПер СумДохОбщ=\"45000.00\" НалБаза=\"41000.00\" НалИсчисл=\"5330\" "
      "НалУдерж=\"5300\" НалУдержЛиш=\"0\" НалНеУдерж=\"30\">"
      "<УведФиксПлат НомерУвед=\"f1\" ДатаУвед=\"03.02.2016\" ИФНСУвед=\"7704\"/></СумИтНалПер>\r\n"
      "</СведДох>\r\n</Документ>\r\n</Файл>\r\n");
  EXPECT_EQ(messages, Messages{Added(1)});

  const std::vector<Record> persons = Table("SPS.DBF");
  ASSERT_EQ(persons.size(), 1u);
  const Record& p = persons[0];
  EXPECT_EQ(Rows(persons, {"INN", "SURNAME", "NAME", "PATRON", "KOD_DOC", "PASP", "DAT_BORN",
                           "GRAJD", "REZIDENT", "VZISK_GNI"}),
            std::vector<std::string>{"770112345678|ИВАНОВ|ИВАН|ИВАНОВИЧ|21|45 03 123456|"
                                     "12.03.1970|643|F|T"});
  EXPECT_EQ(Rows(persons, {"FACE_PI", "KOD_REGION", "TOWN", "DISTRICT", "PUNKT", "STREET", "HOUSE",
                           "KOR", "FLAT", "KOD_STATE"}),
            std::vector<std::string>{"125047|77|МОСКВА Г|МОСКВА Г|МОСКВА Г|Тверская ул|12|2|45|"
                                     "643"});
  const std::string unic = p.at("UNIC");

  EXPECT_EQ(Rows(Table("DOX.DBF"),
                 {"UNIC", "YES_DOX", "MES", "KOD", "SUMMA", "KOD_SKID", "SUM_SKID", "SURNAME"}),
            (std::vector<std::string>{unic + "|T|01|2000|45000.00|503|4000.00|ИВАНОВ",
                                      unic + "|F|1|126|1400.00|||ИВАНОВ"}));
  EXPECT_EQ(Rows(Table("MSC.DBF"), {"UNIC", "MES", "DOX_MES_IS", "DOX_MES_YD"}),
            std::vector<std::string>{unic + "|12|5330.00|5300.00"});
  EXPECT_EQ(Rows(Table("ESP.DBF"), {"UNIC", "N_SPR13"}), std::vector<std::string>{unic + "|5"});
  // Property before social before fixed payments, each a record.
  EXPECT_EQ(Rows(Table("HOM.DBF"), {"UNIC", "N_YVED", "D_YVED", "IFNS_YVED", "SUM_YVED"}),
            (std::vector<std::string>{unic + "|P1|02.02.2016|7703|", unic + "|S1|01.02.2016|7702|",
                                      unic + "|F1|03.02.2016|7704|"}));

  // The agent is a person here.
  EXPECT_EQ(Firma("ГодДох"), "2016");
  EXPECT_EQ(Firma("ИФНСНА"), "7701");
  EXPECT_EQ(Firma("ИННФЛ"), "771234567890");
  EXPECT_EQ(Firma("Фамилия") + " " + Firma("Имя") + " " + Firma("Отчество"), "Агентов Пётр Ильич");
  EXPECT_EQ(Firma("ОКТМО"), "45382000");
  EXPECT_EQ(Firma("Телефон"), "8495");
  EXPECT_EQ(Firma("ИННЮЛ"), "");
}

TEST_F(LaterLayoutTest, Layout505ReadsDocumentsWithoutAddress) {
  const std::string document =
      "<Документ КНД=\"1151078\" НомСпр=\"N\" НомКорр=\"00\" ОтчетГод=\"2019\" КодНО=\"7705\">"
      "<СвНА ОКАТО=\"45286560000\"><СвНАЮЛ НаимОрг=\"Б\" ИННЮЛ=\"7705\" КПП=\"1\"/></СвНА>"
      "<ПолучДох Статус=\"1\"><ФИО Фамилия=\"S\" Имя=\"Ян\"/></ПолучДох>"
      "<СведДох Ставка=\"35\"><ДохВыч><СвСумДох Месяц=\"12\" КодДоход=\"2610\" "
      "СумДоход=\"10\"/></ДохВыч><СумИтНалПер НалИсчисл=\"4\" НалУдерж=\"3\"/></СведДох>"
      "</Документ>\r\n";
  auto with = [&](std::string text, const std::string& number, const std::string& surname) {
    text.replace(text.find("\"N\""), 3, "\"" + number + "\"");
    text.replace(text.find("\"S\""), 3, "\"" + surname + "\"");
    return text;
  };
  const Messages messages =
      Convert("<Файл ВерсФорм=\"5.05\"><СвРекв/>\r\n" + with(document, "1", "Аистов") +
              with(document, "2", "Бобров") + "</Файл>");
  EXPECT_EQ(messages, Messages{Added(2)});
  EXPECT_EQ(Rows(Table("SPS.DBF"), {"SURNAME", "REZIDENT", "TOWN", "KOD_STATE"}),
            (std::vector<std::string>{"АИСТОВ|T||643", "БОБРОВ|T||643"}));
  EXPECT_EQ(Rows(Table("MSC.DBF"), {"SURNAME", "PRI_MES_IS", "PRI_MES_YD", "DOX_MES_IS"}),
            (std::vector<std::string>{"АИСТОВ|4.00|3.00|", "БОБРОВ|4.00|3.00|"}));
  EXPECT_EQ(Rows(Table("ESP.DBF"), {"N_SPR35"}), (std::vector<std::string>{"1", "2"}));
  // A file before 2014 names its territory by OKATO.
  EXPECT_EQ(Firma("ОКАТО"), "45286560000");
  EXPECT_EQ(Firma("ОКТМО"), "");
  EXPECT_EQ(Firma("НаимОрг"), "Б");
}

TEST_F(LaterLayoutTest, Layout506RateBlocksDeductionsNoticesAndCorrections) {
  const std::string first =
      "<НДФЛ-2 НомСпр=\"1\" НомКорр=\"00\">\r\n"
      "<ПолучДох ИННФЛ=\"770112345678\" Статус=\"1\" ДатаРожд=\"12.03.1970\" Гражд=\"643\">"
      "<ФИО Фамилия=\"Иванов\" Имя=\"Иван\" Отчество=\"Иванович\"/>"
      "<УдЛичнФЛ КодУдЛичн=\"21\" СерНомДок=\"45 03 123456\"/></ПолучДох>\r\n"
      "<СведДох Ставка=\"13\">\r\n"
      "<СумИтНалПер СумДохОбщ=\"120000.00\" НалИсчисл=\"15418\" НалУдерж=\"15418\" "
      "НалУдержЛиш=\"0\" НалНеУдерж=\"0\"/>\r\n"
      "<НалВычССИ><ПредВычССИ КодВычет=\"126\" СумВычет=\"1400.00\"/>\r\n"
      "<УведВыч КодВидУвед=\"2\" НомерУвед=\"s\" ДатаУвед=\"15.02.2020\" НОУвед=\"7701\"/>\r\n"
      "<УведВыч КодВидУвед=\"1\" НомерУвед=\"p\" ДатаУвед=\"16.02.2020\" НОУвед=\"7702\"/>"
      "</НалВычССИ>\r\n"
      "<ДохВыч><СвСумДох Месяц=\"01\" КодДоход=\"2000\" СумДоход=\"60000.00\">\r\n"
      "<СвСумВыч КодВычет=\"501\" СумВычет=\"100.00\"/><СвСумВыч КодВычет=\"503\" "
      "СумВычет=\"200.00\"/><СвСумВыч КодВычет=\"504\" СумВычет=\"300.00\"/>"
      "<СвСумВыч КодВычет=\"505\" СумВычет=\"400.00\"/><СвСумВыч КодВычет=\"506\" "
      "СумВычет=\"500.00\"/></СвСумДох>\r\n"
      "<СвСумДох Месяц=\"13\" КодДоход=\"2000\" СумДоход=\"1.00\"/>"
      "<СвСумДох Месяц=\"2\" КодДоход=\"2000\" СумДоход=\"2.00\"/>"
      "<СвСумДох Месяц=\"02\" КодДоход=\"2000\" СумДоход=\"60000.00\"/></ДохВыч>\r\n"
      "</СведДох>\r\n"
      "<СведДох Ставка=\"30\"><СумИтНалПер НалИсчисл=\"3000\" НалУдерж=\"2000\" "
      "НалНеУдерж=\"1000\"/>"
      "<ДохВыч><СвСумДох Месяц=\"03\" КодДоход=\"2010\" СумДоход=\"10000.00\"/></ДохВыч>"
      "</СведДох>\r\n"
      "<СведДох Ставка=\"9\"><СумИтНалПер НалИсчисл=\"9\" НалУдерж=\"8\"/></СведДох>\r\n"
      "</НДФЛ-2>\r\n";
  const Messages messages =
      Convert(kHeader506 + first + Statement506("Сидоров", "2", "00", "1.00") +
              Statement506("Сидоров", "2", "01", "2.00") + Statement506("Аннулов", "3", "00") +
              Statement506("Аннулов", "3", "99") + Statement506("Дважды", "4", "01", "4.00") +
              Statement506("Дважды", "4", "01", "5.00") + kFooter506);
  // The statements the corrections leave out are told in the run's account (tests/app).
  EXPECT_EQ(testing::FirstLines(messages), Messages{Added(3)});

  const std::vector<Record> persons = Table("SPS.DBF");
  EXPECT_EQ(Rows(persons, {"SURNAME", "REZIDENT", "VZISK_GNI"}),
            (std::vector<std::string>{"ИВАНОВ|T|T", "СИДОРОВ|T|F", "ДВАЖДЫ|T|F"}));
  const std::string unic = persons[0].at("UNIC");
  // Five deductions under one income: the first with the income, four with SUMMA 0; months "13"
  // and "2" write nothing.
  EXPECT_EQ(
      Rows(Table("DOX.DBF"), {"UNIC", "YES_DOX", "MES", "KOD", "SUMMA", "KOD_SKID", "SUM_SKID"}),
      (std::vector<std::string>{
          unic + "|T|01|2000|60000.00|501|100.00", unic + "|T|01|2000|0.00|503|200.00",
          unic + "|T|01|2000|0.00|504|300.00", unic + "|T|01|2000|0.00|505|400.00",
          unic + "|T|01|2000|0.00|506|500.00", unic + "|T|02|2000|60000.00||",
          unic + "|T|03|2010|10000.00||", unic + "|F|1|126|1400.00||",
          persons[1].at("UNIC") + "|T|01|2000|2.00||",
          persons[2].at("UNIC") + "|T|01|2000|5.00||"}));
  // Rates 13 and 30 share their fields and add up; rate 9 has its own.
  EXPECT_EQ(
      Rows(Table("MSC.DBF"), {"SURNAME", "DOX_MES_IS", "DOX_MES_YD", "NAD_MES_IS", "NAD_MES_YD"}),
      (std::vector<std::string>{"ИВАНОВ|18418.00|17418.00|9.00|8.00", "СИДОРОВ|13.00|13.00||",
                                "ДВАЖДЫ|13.00|13.00||"}));
  EXPECT_EQ(Rows(Table("ESP.DBF"), {"UNIC", "N_SPR13", "N_SPR9"}),
            (std::vector<std::string>{unic + "|1|1", persons[1].at("UNIC") + "|2|",
                                      persons[2].at("UNIC") + "|4|"}));
  EXPECT_EQ(Rows(Table("HOM.DBF"), {"UNIC", "N_YVED", "IFNS_YVED"}),
            (std::vector<std::string>{unic + "|P|7702", unic + "|S|7701",
                                      persons[1].at("UNIC") + "||", persons[2].at("UNIC") + "||"}));
  EXPECT_EQ(Firma("НаимОрг"), "ООО \"Ромашка\"");
  EXPECT_EQ(Firma("ГодДох"), "2020");
  EXPECT_EQ(Firma("ОКТМО"), "45382000");
}

const std::string k6NdflHead =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
    "<Файл ИдФайл=\"NO_NDFL6.2_1\" ВерсПрог=\"1\" ВерсФорм=\"5.05\">\r\n"
    "<Документ КНД=\"1151100\" ДатаДок=\"01.02.2024\" Период=\"34\" ОтчетГод=\"2023\" "
    "КодНО=\"7702\" НомКорр=\"0\" ПоМесту=\"214\">\r\n"
    "<СвНП ОКТМО=\"45000000\" Тлф=\"555\"><НПЮЛ НаимОрг=\"АО Бета\" ИННЮЛ=\"7702000000\" "
    "КПП=\"770201001\"/></СвНП>\r\n"
    "<Подписант ПрПодп=\"1\"/>\r\n<НДФЛ6.2>\r\n"
    "<ОбязНА КБК=\"18210102010011000110\" СумНалУд=\"1\" СумНалВоз=\"0\"/>\r\n"
    "<РасчСумНал Ставка=\"13\" КБК=\"18210102010011000110\" КолФЛ=\"1\"/>\r\n";

TEST_F(LaterLayoutTest, Ndfl6AppendixStatements) {
  const Messages messages = Convert(
      k6NdflHead +
      "<СправДох НомСпр=\"10\" НомКорр=\"00\">\r\n"
      "<ПолучДох ИННФЛ=\"770212345678\" Статус=\"6\" ДатаРожд=\"01.01.1990\" Гражд=\"643\">"
      "<ФИО Фамилия=\"Гостев\" Имя=\"Глеб\"/><УдЛичнФЛ КодУдЛичн=\"21\" СерНомДок=\"1\"/>"
      "</ПолучДох>\r\n"
      "<СведДох Ставка=\"15\" КБК=\"18210102080011000110\"><СумИтНалПер СумДохОбщ=\"100\" "
      "НалИсчисл=\"15\" НалУдерж=\"10\" НалУдержЛиш=\"0\" СумНалИнГос=\"0\"/>"
      "<СумДохНеУд СумДохНеУдерж=\"33.33\" СумНеУдНал=\"5\"/>"
      "<ДохВыч><СвСумДох Месяц=\"07\" КодДоход=\"2000\" СумДоход=\"100\"/></ДохВыч></СведДох>\r\n"
      "</СправДох>\r\n</НДФЛ6.2>\r\n</Документ>\r\n</Файл>\r\n");
  EXPECT_EQ(messages, Messages{Added(1)});
  EXPECT_EQ(Rows(Table("SPS.DBF"), {"SURNAME", "INN", "REZIDENT", "VZISK_GNI"}),
            std::vector<std::string>{"ГОСТЕВ|770212345678|F|T"});
  EXPECT_EQ(Rows(Table("DOX.DBF"), {"MES", "KOD", "SUMMA"}),
            std::vector<std::string>{"07|2000|100.00"});
  // 15 is a rate of the resident scale of later years.
  EXPECT_EQ(Rows(Table("MSC.DBF"), {"DOX_MES_IS", "DOX_MES_YD"}),
            std::vector<std::string>{"15.00|10.00"});
  EXPECT_EQ(Rows(Table("ESP.DBF"), {"N_SPR13"}), std::vector<std::string>{"10"});
  EXPECT_EQ(Firma("НаимОрг"), "АО Бета");
  EXPECT_EQ(Firma("ИФНСНА"), "7702");
  EXPECT_EQ(Firma("ГодДох"), "2023");
  EXPECT_EQ(Firma("Телефон"), "555");
}

TEST_F(LaterLayoutTest, ReportsWithoutStatementsChangeNothing) {
  struct Case {
    const char* name;
    std::string input;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a quarterly 6-NDFL report", k6NdflHead + "</НДФЛ6.2>\r\n</Документ>\r\n</Файл>\r\n",
       "без справок о доходах"},
      {"the 6-NDFL report of 2016 to 2020",
       "<Файл ВерсФорм=\"5.01\"><Документ КНД=\"1151099\" Период=\"34\" ОтчетГод=\"2019\">"
       "<НДФЛ6><ОбобщПоказ/></НДФЛ6></Документ></Файл>",
       "КНД 1151099"},
  };
  for (const Case& c : cases) {
    // A first run leaves tables that a refused run must keep.
    ASSERT_EQ(Convert(kHeader506 + Statement506("Первый", "1", "00") + kFooter506),
              Messages{Added(1)});
    const std::map<std::string, std::string> before = FilesBelow(archive_.dir() / "Tmp");
    try {
      Convert(c.input, "report.xml");
      ADD_FAILURE() << c.name << ": converted";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
    EXPECT_EQ(FilesBelow(archive_.dir() / "Tmp"), before) << c.name;
  }
  // The error line names the file and what it holds (batch mode).
  testing::WriteFile(archive_.dir() / "q.xml", In1251(k6NdflHead + "</НДФЛ6.2></Документ></Файл>"));
  const auto outcome = testing::RunBuiltProgram(
      "telmo-import", {"IMPORTXML06", "--input", (archive_.dir() / "q.xml").string(), "--archive",
                       archive_.dir().string()});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("q.xml: расчёт 6-НДФЛ без справок о доходах"), std::string::npos)
      << outcome.err;
}

TEST_F(LaterLayoutTest, SameStatementIn2006And506GivesTheSameRecords) {
  const std::string in2006 =
      "<Файл><Документ><Справка><НомСпр>7</НомСпр><ГодДох>2020</ГодДох><ИФНСНА>7701</ИФНСНА>"
      "<ИстДох><ИННЮЛ>7701234567</ИННЮЛ><КПП>770101001</КПП><НаимОрг>ООО \"Ромашка\"</НаимОрг>"
      "</ИстДох>"
      "<ПолучДох><ИННФЛ>770112345678</ИННФЛ><Статус>1</Статус><ФИО><Фамилия>Иванов</Фамилия>"
      "<Имя>Иван</Имя><Отчество>Иванович</Отчество></ФИО><ДатаРожд>12.03.1970</ДатаРожд>"
      "<Гражданство>643</Гражданство><УдЛичн><КодУдЛичн>21</КодУдЛичн>"
      "<СерНомДок>45 03 123456</СерНомДок></УдЛичн></ПолучДох>"
      "<СведДох><Ставка>13</Ставка>"
      "<ДохВыч><НомМес>01</НомМес><КодДоход>2000</КодДоход><СумДоход>45000.00</СумДоход>"
      "<КодВычет>503</КодВычет><СумВычет>4000.00</СумВычет></ДохВыч>"
      "<ДохВыч><НомМес>02</НомМес><КодДоход>2000</КодДоход><СумДоход>45000.00</СумДоход>"
      "</ДохВыч>"
      "<НалВычСтанд><ПравоВыч><КодВычет>103</КодВычет><СумВычет>1200.00</СумВычет></ПравоВыч>"
      "</НалВычСтанд>"
      "<ИмущВыч><Уведом><НомерУвед>112/06</НомерУвед><ДатаУвед>15.02.2020</ДатаУвед>"
      "<ИФНСУвед>7701</ИФНСУвед></Уведом></ИмущВыч>"
      "<СумИтНалПер><НИОблСумм>11180.00</НИОблСумм><НУОблСумм>11180.00</НУОблСумм>"
      "</СумИтНалПер></СведДох></Справка></Документ></Файл>";
  const std::string in506 =
      kHeader506 +
      "<НДФЛ-2 НомСпр=\"7\" НомКорр=\"00\"><ПолучДох ИННФЛ=\"770112345678\" Статус=\"1\" "
      "ДатаРожд=\"12.03.1970\" Гражд=\"643\"><ФИО Фамилия=\"Иванов\" Имя=\"Иван\" "
      "Отчество=\"Иванович\"/><УдЛичнФЛ КодУдЛичн=\"21\" СерНомДок=\"45 03 123456\"/>"
      "</ПолучДох><СведДох Ставка=\"13\"><СумИтНалПер НалИсчисл=\"11180\" НалУдерж=\"11180\" "
      "НалУдержЛиш=\"0\" НалНеУдерж=\"0\"/><НалВычССИ><ПредВычССИ КодВычет=\"103\" "
      "СумВычет=\"1200.00\"/><УведВыч КодВидУвед=\"1\" НомерУвед=\"112/06\" "
      "ДатаУвед=\"15.02.2020\" НОУвед=\"7701\"/></НалВычССИ><ДохВыч>"
      "<СвСумДох Месяц=\"01\" КодДоход=\"2000\" СумДоход=\"45000.00\"><СвСумВыч "
      "КодВычет=\"503\" СумВычет=\"4000.00\"/></СвСумДох><СвСумДох Месяц=\"02\" "
      "КодДоход=\"2000\" СумДоход=\"45000.00\"/></ДохВыч></СведДох></НДФЛ-2>" +
      kFooter506;
  // The records of every table without UNIC, which each run draws afresh.
  auto tables = [&] {
    std::map<std::string, std::vector<Record>> all;
    for (const char* name : {"SPS.DBF", "DOX.DBF", "MSC.DBF", "ESP.DBF", "HOM.DBF"}) {
      std::vector<Record> records = Table(name);
      for (Record& r : records) r.erase("UNIC");
      all[name] = records;
    }
    return all;
  };
  ASSERT_EQ(Convert(in2006), Messages{Added(1)});
  const auto from2006 = tables();
  const std::string source2006 = Firma("НаимОрг");
  ASSERT_EQ(Convert(in506), Messages{Added(1)});
  EXPECT_EQ(tables(), from2006);
  EXPECT_EQ(Firma("НаимОрг"), source2006);
}

TEST_F(LaterLayoutTest, Utf8BytesAndEntitiesReadAsThe1251FileWithPlainQuotes) {
  auto file = [](const std::string& organisation) {
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Файл ВерсФорм=\"5.06\">\r\n"
           "<Документ КНД=\"1151078\" ОтчетГод=\"2020\" КодНО=\"7701\"><СвНА ОКТМО=\"1\">"
           "<СвНАЮЛ " +
           organisation + " ИННЮЛ=\"7701234567\" КПП=\"1\"/></СвНА>\r\n" +
           Statement506("Ёлкина-Щукина", "1", "00") + kFooter506;
  };
  // The records of every table without UNIC, which each run draws afresh, and the agent's name.
  auto result = [&] {
    std::map<std::string, std::vector<Record>> all;
    for (const char* name : {"SPS.DBF", "DOX.DBF", "MSC.DBF", "ESP.DBF", "HOM.DBF"}) {
      std::vector<Record> records = Table(name);
      for (Record& r : records) r.erase("UNIC");
      all[name] = records;
    }
    all["IstDoh"].push_back({{"НаимОрг", Firma("НаимОрг")}});
    return all;
  };
  ASSERT_EQ(Convert(file("НаимОрг='ООО \"Ромашка\"'")), Messages{Added(1)});
  const auto from1251 = result();
  EXPECT_EQ(from1251.at("IstDoh")[0].at("НаимОрг"), "ООО \"Ромашка\"");
  EXPECT_EQ(from1251.at("SPS.DBF")[0].at("SURNAME"), "ЁЛКИНА-ЩУКИНА");

  const fs::path utf8 = archive_.dir() / "utf8.xml";
  testing::WriteFile(utf8, file("НаимОрг=\"ООО &quot;Ромашка&quot;\""));
  ASSERT_EQ(RunMode(testing::Mode("IMPORTXML06"), archive_, utf8), Messages{Added(1)});
  EXPECT_EQ(result(), from1251);
}

TEST(Xml06LayoutOfHeadTest, TellsTheLayoutByTheDocument) {
  struct Case {
    std::string head;
    Xml06Layout layout;
  };
  const std::vector<Case> cases = {
      {"<Файл><Документ>\n<Справка>", Xml06Layout::k2006},
      {"<Файл ВерсФорм=\"5.04\"><СвРекв/><Документ КНД=\"1151078\" НомСпр=\"1\">",
       Xml06Layout::kNdfl2Documents},
      {"<Файл ВерсФорм='5.02'>\n<Документ\nНомСпр='1'\nКНД='1151078'\n>",
       Xml06Layout::kNdfl2Documents},
      {"<Файл ВерсФорм=\"5.06\"><Документ КНД=\"1151078\" ОтчетГод=\"2020\">",
       Xml06Layout::kNdfl2Statements},
      {"<Файл><Документ КНД=\"1151100\" Период=\"34\">", Xml06Layout::kNdfl6Statements},
      {"<Файл><Документ КНД=\"1151099\">", Xml06Layout::kNdfl6Totals},
      {"<Файл><Документ КНД=\"1110018\">", Xml06Layout::k2006},
      {"<Файл><ДокументX КНД=\"1151078\">", Xml06Layout::k2006},
      {"", Xml06Layout::k2006},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayoutOfHead(In1251(c.head)), c.layout) << c.head;
  }
}

TEST(Xml06StatementChoiceTest, TheHighestCorrectionOfANumberIsConvertedOnce) {
  using Verdict = StatementChoice::Verdict;
  struct Step {
    std::string number;
    std::string correction;
    Verdict verdict;
  };
  const std::vector<Step> file = {
      {"1", "00", Verdict::kReplaced}, {"2", "00", Verdict::kConvert},
      {"1", "02", Verdict::kReplaced},  // the later of two equal ones counts
      {"1", "01", Verdict::kReplaced}, {"1", "02", Verdict::kConvert},
      {"3", "00", Verdict::kAnnulled}, {"3", "99", Verdict::kAnnulled},
      {"", "00", Verdict::kConvert},   {"", "00", Verdict::kConvert},
      {"", "99", Verdict::kAnnulled},
  };
  StatementChoice choice;
  for (const Step& step : file) choice.Count(step.number, step.correction);
  for (const Step& step : file) {
    EXPECT_EQ(choice.Take(step.number, step.correction).verdict, step.verdict)
        << step.number << "/" << step.correction;
  }
}

TEST(Xml06StatementChoiceTest, StatementsTakenOutOfTheCountedOrderAreDecidedByTheirNumber) {
  using Verdict = StatementChoice::Verdict;
  StatementChoice choice;
  choice.Count("1", "00");
  choice.Count("2", "00");
  choice.Count("1", "01");
  // A statement never counted, then the counted ones but the first, each one place later.
  EXPECT_EQ(choice.Take("9", "00").verdict, Verdict::kConvert);
  EXPECT_EQ(choice.Take("2", "00").verdict, Verdict::kConvert);
  EXPECT_EQ(choice.Take("1", "01").verdict, Verdict::kConvert);
  EXPECT_EQ(choice.Take("1", "00").verdict, Verdict::kReplaced);
}

}  // namespace
}  // namespace telmo
