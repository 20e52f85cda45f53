#include "crm/kompas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "platform/error.h"
#include "run/program.h"
#include "tables/workspace.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::FakeView;
using testing::In1251;
using testing::ReadFile;
using testing::WriteFile;

const char kHeader[] =
    "Компания\tПолное название\tАдрес\tСайт\t1Контакт\t2Контакт\tТелефон\t1\u0415mail\t"
    "О компании\tГород\tСтатус\tКуратор компании\tСтрана\tРегион\tИсточник\tИсточник2\tСегмент\t"
    "Сегмент2\t\r\n";
const char kFixedValues[] =
    "Средний\tКурдавел\tРоссия\tЧелябинская обл.\tИнтернет\tКомпас\tМалые предприятия\t"
    "Численность работников 20-30\t";
const char kSeparator[] = "__________";

// The ten gathered columns of a record line (UTF-8).
struct Row {
  std::string company, official, address, site, contacts1, contacts2, phone, email, about, city;
};

std::string Line(const Row& row) {
  std::string line;
  for (const std::string* value :
       {&row.company, &row.official, &row.address, &row.site, &row.contacts1, &row.contacts2,
        &row.phone, &row.email, &row.about, &row.city}) {
    line += *value + "\t";
  }
  return line + kFixedValues + "\r\n";
}

// The CRM text expected for these rows, in 1251.
std::string Crm(const std::vector<Row>& rows) {
  std::string text = kHeader;
  for (const Row& row : rows) text += Line(row);
  return Cp1251(text);
}

// Joins UTF-8 lines with CR LF into the 1251 bytes of an export.
std::string Export(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return In1251(text);
}

class KompasTest : public ::testing::Test {
 protected:
  KompasTest() : program_(LoadProgram(archive_.path())) {}

  // Runs mode KOMPAS2QUICKSALES on the export bytes; returns the messages (UTF-8).
  std::vector<std::string> Run(const std::string& bytes) {
    const fs::path input = archive_ / "export.txt";
    WriteFile(input, bytes);
    view_.chosen = input;
    RunImportMode(testing::Mode("KOMPAS2QUICKSALES"), view_, program_);
    return view_.messages;
  }
  fs::path CrmFile() const {
    return Workspace().Resolve(PathTo1251(archive_.path()) + "\\CRM.txt");
  }
  std::string CrmText() const { return ReadFile(CrmFile()); }

  testing::BareArchive archive_;
  Program program_;
  FakeView view_;
};

const std::vector<std::string> kUraltech = {
    "Название: ООО \"Уралтехснаб\"",
    "Официальное название: Общество с ограниченной ответственностью \"Уралтехснаб\"",
    "Год основания: 1998",
    "Количество сотрудников: 25",
    "Контакты",
    "454091 г.Челябинск, ул. Свободы, 2",
    "Директор: Иванов Петр Сергеевич",
    "Тел.: (351) 263-45-12",
    "Бухгалтер: Смирнова Ольга Ивановна",
    "Снабжение: Петров Илья",
    "www: www.uraltech.ru",
    "e-mail: info@uraltech.ru",
    "Виды деятельности",
    "Оптовая торговля металлопрокатом",
    "Грузоперевозки",
};
const Row kUraltechRow = {
    "ООО \"Уралтехснаб\"",
    "Общество с ограниченной ответственностью \"Уралтехснаб\"",
    "454091 г.Челябинск, ул. Свободы, 2",
    "www.uraltech.ru",
    "Директор: Иванов Петр Сергеевич",
    "Бухгалтер: Смирнова Ольга Ивановна   Снабжение: Петров Илья",
    "(351) 263-45-12",
    "info@uraltech.ru",
    "   Год основания: 1998   Количество сотрудников: 25   Оптовая торговля металлопрокатом"
    "   Грузоперевозки",
    "Челябинск",
};

const std::vector<std::string> kKlever = {
    "Название: Клевер",       "", "Контакты", "Менеджер: Орлова Анна", "Секретарь: Попова Вера",
    "e-mail: klever@mail.ru",
};
const Row kKleverRow = {
    "Клевер",         "", "",  "", "Менеджер: Орлова Анна   Секретарь: Попова Вера", "", "",
    "klever@mail.ru", "", "?",
};

std::vector<std::string> Records(std::initializer_list<std::vector<std::string>> records,
                                 bool final_separator = true) {
  std::vector<std::string> lines = {kSeparator};
  bool first = true;
  for (const std::vector<std::string>& record : records) {
    if (!first) lines.push_back(kSeparator);
    first = false;
    lines.insert(lines.end(), record.begin(), record.end());
  }
  if (final_separator) lines.push_back(kSeparator);
  return lines;
}

TEST_F(KompasTest, TwoCompaniesGiveTheHeaderAndTwoLines) {
  const std::vector<std::string> lines = Records({kUraltech, kKlever});
  EXPECT_EQ(Run(Export(lines)), std::vector<std::string>{"Добавлено 2 строк"});
  EXPECT_EQ(CrmText(), Crm({kUraltechRow, kKleverRow}));
  EXPECT_EQ(view_.maximum, static_cast<int64_t>(lines.size()));
  EXPECT_EQ(view_.position, static_cast<int64_t>(lines.size()));
  EXPECT_TRUE(view_.closed);
}

TEST_F(KompasTest, HeaderWritesTheCyrillicIeOfEmail) {
  Run(Export({kSeparator}));
  const std::string text = CrmText();
  const size_t email = text.find("mail\t");
  ASSERT_NE(email, std::string::npos);
  EXPECT_EQ(text.substr(email - 2, 2), "1\xC5");
}

TEST_F(KompasTest, LastCompanyWithoutSeparatorIsWrittenAndCounted) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Row> rows;
  };
  std::vector<std::string> trailing_blank_lines = Records({kUraltech, kKlever}, false);
  trailing_blank_lines.insert(trailing_blank_lines.end(), {"", ""});
  const std::vector<Case> cases = {
      {"two companies", Records({kUraltech, kKlever}, false), {kUraltechRow, kKleverRow}},
      {"empty lines after it", trailing_blank_lines, {kUraltechRow, kKleverRow}},
      {"the only company", Records({kKlever}, false), {kKleverRow}},
      {"a caption alone holds no text",
       {kSeparator, "Название: Альфа", kSeparator, "Контакты"},
       {{"Альфа", "", "", "", "", "", "", "", "", "?"}}},
      {"nothing after the separator",
       {kSeparator, kSeparator, ""},
       {{"", "", "", "", "", "", "", "", "", "?"}}},
  };
  for (const Case& c : cases) {
    view_.messages.clear();
    // Empty records make the closing message's second line: more CRM lines than companies.
    EXPECT_EQ(testing::FirstLines(Run(Export(c.lines))),
              std::vector<std::string>{"Добавлено " + std::to_string(c.rows.size()) + " строк"})
        << c.name;
    EXPECT_EQ(CrmText(), Crm(c.rows)) << c.name;
  }
}

TEST_F(KompasTest, LfOnlyExportReadsLikeItsCrLfTwin) {
  const std::vector<std::string> lines = Records({kUraltech, kKlever});
  std::string lf_only = Export(lines);
  std::erase(lf_only, '\r');
  EXPECT_EQ(Run(lf_only), std::vector<std::string>{"Добавлено 2 строк"});
  EXPECT_EQ(CrmText(), Crm({kUraltechRow, kKleverRow}));
  EXPECT_EQ(view_.maximum, static_cast<int64_t>(lines.size()));
}

TEST_F(KompasTest, TwoSeparatorsInARowGiveAnEmptyRecordLine) {
  const std::vector<std::string> messages = Run(Export({kSeparator, kSeparator, kSeparator}));
  ASSERT_EQ(messages.size(), 1u);
  // Two lines of CRM.txt hold no company: the companies and the lines do not reconcile.
  EXPECT_EQ(messages[0].substr(0, messages[0].find(';')),
            "Добавлено 2 строк\nНе сходится итогов: 2");
  const Row empty = {"", "", "", "", "", "", "", "", "", "?"};
  EXPECT_EQ(CrmText(), Crm({empty, empty}));
}

TEST_F(KompasTest, SeparatorIsRecognisedByItsFirstTenCharacters) {
  EXPECT_EQ(Run(Export({"__________ page 1", "Название: А", "_______________"})),
            std::vector<std::string>{"Добавлено 1 строк"});
  Row row;
  row.company = "А";
  row.city = "?";
  EXPECT_EQ(CrmText(), Crm({row}));
}

TEST_F(KompasTest, CityIsTheAddressFromItsTenthCharacterUpToTheComma) {
  struct Case {
    const char* address;
    const char* city;
  };
  const Case cases[] = {
      {"454091 г.Челябинск, ул. Свободы, 2", "Челябинск"},
      {"454000, г. Челябинск, пр. Ленина, 5", ". Челябинск"},
      {"454 к.1", ""},
      {"454000 г.Челябинск ул. Кирова", ""},
      {"454000 г.,Челябинск", ""},
  };
  for (const Case& c : cases) {
    testing::BareArchive archive;
    Program program = LoadProgram(archive.path());
    FakeView view;
    view.chosen = archive / "export.txt";
    WriteFile(*view.chosen, Export({kSeparator, "Контакты", c.address, kSeparator}));
    RunImportMode(testing::Mode("KOMPAS2QUICKSALES"), view, program);
    Row row;
    row.address = c.address;
    row.city = c.city;
    EXPECT_EQ(ReadFile(Workspace().Resolve(PathTo1251(archive.path()) + "\\CRM.txt")), Crm({row}))
        << c.address;
  }
}

TEST_F(KompasTest, AddressNotBeginningWith454IsAContactLine) {
  Run(Export(
      {kSeparator, "Контакты", "620000 г.Екатеринбург, ул. Мира, 1", "Тел.: 123", kSeparator}));
  Row row;
  row.contacts1 = "620000 г.Екатеринбург, ул. Мира, 1";
  row.phone = "123";
  row.city = "?";
  EXPECT_EQ(CrmText(), Crm({row}));
}

TEST_F(KompasTest, LinesBelongToTheirSection) {
  // General lines of the contacts section are contacts; contacts lines in the general section
  // and other general lines are ignored; the activities section keeps every line.
  Run(Export({kSeparator, "Тел.: 111", "Прочее: ничего", "Название: Альфа", "Контакты",
              "Название: не название", "Виды деятельности", "Тел.: не телефон", "Контакты",
              "Тел.: 222", "Год основания: 2001", kSeparator, "Год основания: 1990", kSeparator}));
  Row first;
  first.company = "Альфа";
  first.contacts1 = "Название: не название";
  first.about = "   Тел.: не телефон";
  first.phone = "222";
  first.contacts2 = "Год основания: 2001";
  first.city = "?";
  Row second;
  second.about = "   Год основания: 1990";
  second.city = "?";
  EXPECT_EQ(CrmText(), Crm({first, second}));
}

TEST_F(KompasTest, ShortLinesGiveEmptyValues) {
  Run(Export(
      {kSeparator, "Название", "Официальное", "Контакты", "www", "Тел", "e-mail", kSeparator}));
  Row row;
  row.city = "?";
  EXPECT_EQ(CrmText(), Crm({row}));
}

TEST_F(KompasTest, TabInsideAValueIsWrittenAsABlank) {
  Run(Export(
      {kSeparator, "Название: Бета\tи Гамма", "Контакты", "454000 г.Че\tлябинск, 1", kSeparator}));
  Row row;
  row.company = "Бета и Гамма";
  row.address = "454000 г.Че лябинск, 1";
  row.city = "Че лябинск";
  EXPECT_EQ(CrmText(), Crm({row}));
}

TEST_F(KompasTest, FileThatIsNotAnExportLeavesAnEmptyCrmFile) {
  const std::string not_kompas = "Этот файл не содержит данных из программы \"Компас\"";
  for (const std::string& bytes : {std::string(), Export({"Название: Альфа", kSeparator}),
                                   Export({"_________", kSeparator})}) {
    view_.messages.clear();
    EXPECT_EQ(Run(bytes), std::vector<std::string>{not_kompas});
    ASSERT_TRUE(fs::exists(CrmFile()));
    EXPECT_EQ(CrmText(), "");
  }
}

TEST_F(KompasTest, ExistingCrmFileIsReplacedWhateverItsLetterCase) {
  WriteFile(archive_ / "Crm.TXT", "old contents");
  Run(Export({kSeparator, kSeparator}));
  EXPECT_EQ(ReadFile(archive_ / "Crm.TXT"), Crm({{"", "", "", "", "", "", "", "", "", "?"}}));
}

TEST_F(KompasTest, CancelledDialogCreatesNothing) {
  RunImportMode(testing::Mode("KOMPAS2QUICKSALES"), view_, program_);
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_FALSE(fs::exists(CrmFile()));
}

TEST_F(KompasTest, SkyNetWritesNothingAndShowsNothing) {
  WriteFile(archive_ / "export.txt", Export(Records({kUraltech})));
  view_.chosen = archive_ / "export.txt";
  RunImportMode(testing::Mode("SKYNET2QUICKSALES"), view_, program_);
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_FALSE(fs::exists(CrmFile()));
}

TEST_F(KompasTest, UnwritableOutputEndsTheRunWithAnErrorNamingIt) {
  fs::create_directory(archive_ / "CRM.txt");  // unwritable even for the superuser
  try {
    Run(Export(Records({kUraltech})));
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("CRM.txt"), std::string::npos) << error.what();
    EXPECT_EQ(error.kind(), ErrorKind::kIo);
  }
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(fs::is_directory(archive_ / "CRM.txt"));
}

}  // namespace
}  // namespace telmo
