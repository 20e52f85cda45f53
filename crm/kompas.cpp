// The directory export is a run of company records, each ended by a line of ten underscores or,
// the last one, by the end of the file.
// Inside a record, lines are recognised by their first characters; the contacts and activities
// captions switch the section that the following lines belong to. Each record becomes one line
// of "CRM.txt": nine gathered texts, the city, and eight fixed values, each followed by a tab.
#include "crm/kompas.h"

#include <array>
#include <string>
#include <string_view>

#include "files/atomic_file.h"
#include "tables/workspace.h"
#include "text/codepage.h"
#include "text/text_utils.h"

namespace telmo {

namespace {

// The texts gathered for one company, in the order of the first nine columns.
struct Firm {
  std::string company;
  std::string official_name;
  std::string address;
  std::string site;
  std::string first_contacts;
  std::string second_contacts;
  std::string phone;
  std::string email;
  std::string about;
};

enum class Section { kGeneral, kContacts, kActivities };

const std::string kJoin = "   ";

// The line from its `position`-th character (1-based); empty when the line is shorter.
std::string_view From(std::string_view line, size_t position) {
  return position <= line.size() ? line.substr(position - 1) : std::string_view();
}

// Appends the line after three blanks.
void JoinAbout(std::string& text, std::string_view line) {
  text.append(kJoin).append(line);
}

// Contact texts take their first line as it is and every further line after three blanks.
void JoinContact(std::string& text, std::string_view line) {
  if (!text.empty()) text += kJoin;
  text += line;
}

// Empties every text of the firm; their memory is kept for the next company.
void ClearFirm(Firm& firm) {
  for (std::string* text :
       {&firm.company, &firm.official_name, &firm.address, &firm.site, &firm.first_contacts,
        &firm.second_contacts, &firm.phone, &firm.email, &firm.about}) {
    text->clear();
  }
}

bool HoldsText(const Firm& firm) {
  for (const std::string* text :
       {&firm.company, &firm.official_name, &firm.address, &firm.site, &firm.first_contacts,
        &firm.second_contacts, &firm.phone, &firm.email, &firm.about}) {
    if (!text->empty()) return true;
  }
  return false;
}

// The city: the address from its 10th character up to the first comma; "?" without an address.
std::string_view City(std::string_view address) {
  if (address.empty()) return "?";
  const std::string_view tail = From(address, 10);
  const size_t comma = tail.find(',');
  return comma == std::string_view::npos ? std::string_view() : tail.substr(0, comma);
}

// "CRM.txt", written value by value into a temporary file that replaces the old "CRM.txt" when
// the run closes it: a run that fails part-way leaves the previous file as it was.
class CrmFile {
 public:
  CrmFile(platform::FileSystem& files, std::filesystem::path path)
      : file_(files, std::move(path)) {}

  // Writes the value and a tab. A tab inside the value would shift the CRM's columns, so it is
  // written as a blank.
  void WriteValue(std::string_view value) {
    if (value.find('\t') == std::string_view::npos) {
      file_.Write(value);
    } else {
      cell_.assign(value);
      for (char& c : cell_) {
        if (c == '\t') c = ' ';
      }
      file_.Write(cell_);
    }
    file_.Write("\t");
  }
  void EndLine() { file_.Write("\r\n"); }

  void Close() { file_.Commit(); }

 private:
  AtomicFile file_;
  std::string cell_;  // a value with tabs as written, its memory kept for the next
};

void WriteCrmHeader(CrmFile& out) {
  static const std::array<std::string, 18> headers = {
      Cp1251("Компания"),  Cp1251("Полное название"), Cp1251("Адрес"),
      Cp1251("Сайт"),      Cp1251("1Контакт"),        Cp1251("2Контакт"),
      Cp1251("Телефон"),   Cp1251("1Еmail"),          Cp1251("О компании"),
      Cp1251("Город"),     Cp1251("Статус"),          Cp1251("Куратор компании"),
      Cp1251("Страна"),    Cp1251("Регион"),          Cp1251("Источник"),
      Cp1251("Источник2"), Cp1251("Сегмент"),         Cp1251("Сегмент2"),
  };
  for (const std::string& header : headers) out.WriteValue(header);
  out.EndLine();
}

void WriteCrmRecord(CrmFile& out, const Firm& firm) {
  static const std::array<std::string, 8> fixed_values = {
      Cp1251("Средний"),
      Cp1251("Курдавел"),
      Cp1251("Россия"),
      Cp1251("Челябинская обл."),
      Cp1251("Интернет"),
      Cp1251("Компас"),
      Cp1251("Малые предприятия"),
      Cp1251("Численность работников 20-30"),
  };
  for (const std::string* text :
       {&firm.company, &firm.official_name, &firm.address, &firm.site, &firm.first_contacts,
        &firm.second_contacts, &firm.phone, &firm.email, &firm.about}) {
    out.WriteValue(*text);
  }
  out.WriteValue(City(firm.address));
  for (const std::string& value : fixed_values) out.WriteValue(value);
  out.EndLine();
}

// Gathers one non-empty, non-separator line into the record. False for a line that goes nowhere.
bool TakeLine(const std::string& line, Section& section, Firm& firm) {
  static const std::string contacts_caption = Cp1251("Контакты");
  static const std::string activities_caption = Cp1251("Виды дея");
  static const std::string name_line = Cp1251("Название");
  static const std::string official_line = Cp1251("Официаль");
  static const std::string founded_line = Cp1251("Год осно");
  static const std::string staff_line = Cp1251("Количест");
  static const std::string phone_line = Cp1251("Тел");

  const bool is_contacts_caption = line.starts_with(contacts_caption);
  const bool is_activities_caption = line.starts_with(activities_caption);
  if (is_contacts_caption) section = Section::kContacts;
  if (is_activities_caption) section = Section::kActivities;

  switch (section) {
    case Section::kGeneral:
      if (line.starts_with(name_line)) {
        firm.company.assign(From(line, 11));
      } else if (line.starts_with(official_line)) {
        firm.official_name.assign(From(line, 23));
      } else if (line.starts_with(founded_line) || line.starts_with(staff_line)) {
        JoinAbout(firm.about, line);
      } else {
        return false;
      }
      break;
    case Section::kContacts:
      if (is_contacts_caption) break;
      if (line.starts_with("454")) {
        firm.address = line;
      } else if (line.starts_with("www")) {
        firm.site.assign(From(line, 6));
      } else if (line.starts_with(phone_line)) {
        firm.phone.assign(From(line, 7));
      } else if (line.starts_with("e-mail")) {
        firm.email.assign(From(line, 9));
      } else if (firm.phone.empty()) {
        JoinContact(firm.first_contacts, line);
      } else {
        JoinContact(firm.second_contacts, line);
      }
      break;
    case Section::kActivities:
      if (!is_activities_caption) JoinAbout(firm.about, line);
      break;
  }
  return true;
}

}  // namespace

void Kompas2QuickSales(Run& run) {
  static const std::string not_kompas =
      Cp1251("Этот файл не содержит данных из программы \"Компас\"");

  if (!run.BeginConversion()) return;
  run.LockOutputFolder(run.OutputFolder());
  const std::string crm_name = WithTrailingBackslash(run.OutputFolder()) + "CRM.txt";
  Workspace& workspace = run.workspace();
  CrmFile out(workspace.files(),
              workspace.WritePath(workspace.ResolveItself(crm_name), OutputKind::kText));
  run.NoteWritten(crm_name);

  std::string line;
  run.ReadLine(line);
  if (!line.starts_with(kKompasSeparator)) {
    run.CloseInput();
    out.Close();
    run.EndWithMessage(not_kompas);
    return;
  }

  Firm firm;
  ClearFirm(firm);
  WriteCrmHeader(out);
  Section section = Section::kGeneral;
  RunAccount& account = run.Account();
  account.SetUnitName(Cp1251("компании"));
  const int companies = account.Total(Cp1251("Компании"), false);
  const int crm_lines = account.Total(Cp1251("Строки CRM.txt"), false);
  // The header line.
  account.CountInFile(crm_lines);
  account.CountWritten(crm_lines);
  const auto end_record = [&] {
    if (HoldsText(firm)) {
      account.CountUnit();
      account.CountInFile(companies);
      account.CountInFile(crm_lines);
    }
    account.CountWritten(companies);
    account.CountWritten(crm_lines);
    WriteCrmRecord(out, firm);
    ClearFirm(firm);
    run.CountLayoutUnit();
    ++run.AddedCount();
    section = Section::kGeneral;
  };
  // A line cannot fail on its values; a failing read of the input or write of "CRM.txt" ends the
  // run, as it would fail again on every following line.
  while (!run.AtEnd()) {
    run.ReadLine(line);
    if (line.starts_with(kKompasSeparator)) {
      end_record();
      account.SetUnitLine(run.CurrentLine() + 1);
    } else if (!line.empty() && !TakeLine(line, section, firm)) {
      account.LeftOut(run.CurrentLine(),
                      Cp1251("строка «") + line.substr(0, 60) + Cp1251("» в сведениях о компании"),
                      Cp1251("строка такого вида в общих сведениях не переносится в CRM.txt"));
    }
    // An export may end without a separator after its last company; that company counts too.
    if (run.AtEnd() && HoldsText(firm)) end_record();
  }
  run.CloseInput();
  out.Close();
  run.ReportAddedCount();
}

void SkyNet2QuickSales(Run&) {}

}  // namespace telmo
