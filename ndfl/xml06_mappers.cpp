#include "ndfl/xml06_mappers.h"

#include <optional>
#include <vector>

#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/put_element.h"
#include "text/text_utils.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

// One element moved into one field by PutElement.
struct Transfer {
  std::string tag;  // 1251
  std::string_view field;
  int code;
  bool upper;
};
using Transfers = std::vector<Transfer>;

Transfer Move(const char* tag_utf8, std::string_view field, int code, bool upper = false) {
  return {Cp1251(tag_utf8), field, code, upper};
}

void PutAll(dbf::Table& table, std::string_view text, const Transfers& transfers) {
  ElementIndex elements(text);
  for (const Transfer& t : transfers) PutElement(table, elements, t.tag, t.field, t.code, t.upper);
}

constexpr bool kUpper = true;

// The names of a recipient as every table stores them.
const Transfers& NameTransfers() {
  static const Transfers kList = {
      Move("Фамилия", "SURNAME", 20, kUpper),
      Move("Имя", "NAME", 13, kUpper),
      Move("Отчество", "PATRON", 15, kUpper),
  };
  return kList;
}

const Transfers& PersonTransfers() {
  static const Transfers kList = {
      Move("ИННФЛ", "INN", 12),
      Move("Статус", "REZIDENT", kLogicalUnless2),
      Move("Фамилия", "SURNAME", 20, kUpper),
      Move("Имя", "NAME", 13, kUpper),
      Move("Отчество", "PATRON", 15, kUpper),
      Move("КодУдЛичн", "KOD_DOC", 2),
      Move("СерНомДок", "PASP", 24),
      Move("ДатаРожд", "DAT_BORN", kDateDmy),
      Move("Гражданство", "GRAJD", 3),
      Move("КодСтр", "KOD_STATE", 3),
      Move("АдрТекст", "DOP_ADRS", 60),
      Move("Индекс", "FACE_PI", kWholeNumber),
      Move("КодРегион", "KOD_REGION", 2),
      Move("Район", "DISTRICT", 25),
      Move("Город", "TOWN", 25),
      Move("НасПункт", "PUNKT", 25),
      Move("Улица", "STREET", 35),
      Move("Дом", "HOUSE", 7),
      Move("Корпус", "KOR", 2),
      Move("Кварт", "FLAT", 4),
  };
  return kList;
}

// The defaults of a new person record, left column of the catalogue first, then the right one.
// KOD_STATE starts as the empty text, so the address completion gives a person without a
// country "643"; DAT_BORN starts as day 0.
void SetNewPersonDefaults(dbf::Table& sps, std::string_view unic) {
  static const std::string kNoPension = Cp1251("НР");
  for (const char* field : {"TAB_N", "SHOP", "SURNAME", "NAME", "PATRON", "KOD_DOC"}) {
    sps.SetText(field, "");
  }
  sps.SetInteger("DAT_BORN", 0);
  sps.SetText("KOD_STATE", "");
  sps.SetInteger("FACE_PI", 0);
  for (const char* field :
       {"KOD_REGION", "DISTRICT", "TOWN", "PUNKT", "STREET", "HOUSE", "KOR", "FLAT"}) {
    sps.SetText(field, "");
  }
  sps.SetLogical("L_MAIN", true);
  sps.SetText("DOP_ADRS", "");
  sps.SetText("DOP_PASP", "");
  sps.SetLogical("REZIDENT", true);
  sps.SetLogical("L_SVID", false);
  sps.SetText("INN", "");

  for (const char* field : {"INSERT", "SUMDOX", "NALOGYD", "NALOGYD_F"}) sps.SetInteger(field, 0);
  sps.SetLogical("VZISK_GNI", false);
  for (const char* field : {"CHILD", "CHILD_INV", "LGOT"}) sps.SetInteger(field, 0);
  sps.SetLogical("SINGL_ROD", false);
  sps.SetText("KAT_PF", kNoPension);
  sps.SetText("UNIC", unic);
  sps.SetAmount("R_KOEF", Amount{11500});
  sps.SetLogical("NO_ESN", false);
  sps.SetLogical("L_KLADR", true);
  sps.SetLogical("L_KL_STREE", true);
  sps.SetLogical("MAN", true);
  sps.SetLogical("PENSONLY", false);
  for (const char* field : {"BLIST_MES", "BLIST_DAY", "BEZZP_MES", "BEZZP_DAY"}) {
    sps.SetInteger(field, 0);
  }
  sps.SetText("GRAJD", "643");
  sps.SetLogical("AUTOVICH", true);
  sps.SetLogical("INVAL", false);
}

// UNIC as the first 8 characters of the value, upper-cased; an empty value stores nothing.
void PutUnic(dbf::Table& table, std::string_view unic) {
  static const std::string kTag = Cp1251("Уник");
  const ElementTags tags = TagsOf(kTag);
  PutElement(table, tags.open + std::string(unic) + tags.close, kTag, "UNIC", 8, kUpper);
}

// The pair of fields a tax rate selects; none for a rate other than 9, 13, 30 and 35.
struct RateFields {
  std::string_view first;
  std::string_view second;
};

std::optional<RateFields> MonthTotalFields(int64_t rate) {
  switch (rate) {
    case 9:
      return RateFields{"NAD_MES_IS", "NAD_MES_YD"};
    case 13:
    case 30:
      return RateFields{"DOX_MES_IS", "DOX_MES_YD"};
    case 35:
      return RateFields{"PRI_MES_IS", "PRI_MES_YD"};
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> StatementNumberField(int64_t rate) {
  switch (rate) {
    case 9:
      return "N_SPR9";
    case 13:
    case 30:
      return "N_SPR13";
    case 35:
      return "N_SPR35";
    default:
      return std::nullopt;
  }
}

// Finds the blocks "<tag>" ... "</tag>" of `text` from left to right and returns them, with
// `text` minus those blocks in `rest`. A closing tag standing before the next opening tag does
// not enclose a block: the scan passes over it and the text stays in `rest`. Every search starts
// where the last one ended, so the time is linear in the text.
std::vector<std::string_view> TakeBlocks(std::string_view text, std::string_view tag,
                                         std::string& rest) {
  const ElementTags tags = TagsOf(tag);
  std::vector<std::string_view> blocks;
  rest.clear();
  size_t kept_from = 0;
  size_t open = text.find(tags.open);
  size_t close = text.find(tags.close);
  while (open != std::string_view::npos && close != std::string_view::npos) {
    if (close < open) {
      close = text.find(tags.close, close + tags.close.size());
      continue;
    }
    const size_t block_end = close + tags.close.size();
    rest.append(text.substr(kept_from, open - kept_from));
    blocks.push_back(text.substr(open, block_end - open));
    kept_from = block_end;
    open = text.find(tags.open, block_end);
    close = text.find(tags.close, block_end);
  }
  rest.append(text.substr(kept_from));
  return blocks;
}

// The month of an income block: the two characters right after the first "<НомМес>" read as a
// whole number; 0 when the tag is missing or the characters are not a whole number.
int64_t IncomeMonth(std::string_view income_block) {
  static const std::string kOpen = TagsOf(Cp1251("НомМес")).open;
  const size_t at = income_block.find(kOpen);
  if (at == std::string_view::npos) return 0;
  return ParseInteger(income_block.substr(at + kOpen.size(), 2)).value_or(0);
}

// The three name elements of `text` written out again as elements, so that every record of a
// statement reads them from a few bytes instead of searching the whole working copy again.
std::string NameElements(std::string_view text) {
  std::string names;
  for (const Transfer& t : NameTransfers()) {
    if (const std::optional<std::string_view> value = FindElement(text, t.tag)) {
      const ElementTags tags = TagsOf(t.tag);
      names.append(tags.open).append(*value).append(tags.close);
    }
  }
  return names;
}

}  // namespace

int64_t TaxRate(std::string_view text) {
  static const std::string kTag = Cp1251("Ставка");
  const std::optional<std::string_view> value = FindElement(text, kTag);
  return value ? ParseInteger(*value).value_or(0) : 0;
}

void PutPerson06(std::string_view recipient_block, std::string& unic, dbf::Table& sps,
                 int64_t& added_count) {
  if (SeekFullName(sps, recipient_block, kUpper)) {
    sps.Edit();
    unic = sps.GetText("UNIC");
  } else {
    sps.Append();
    SetNewPersonDefaults(sps, unic);
  }
  PutAll(sps, recipient_block, PersonTransfers());

  // Debt marks: the presence of the element counts, whatever it holds.
  static const std::string kDebtMarks[] = {Cp1251("ДолгНА"), Cp1251("ДолгНП")};
  for (const std::string& mark : kDebtMarks) {
    if (HasElement(recipient_block, mark)) {
      sps.Edit();
      sps.SetLogical("VZISK_GNI", true);
    }
  }

  CompleteAddress(sps);
  if (ThirdFieldCounts(sps)) ++added_count;
  sps.Edit();
  sps.Post();
}

void PutIncome06(std::string_view recipient_block, std::string_view unic, dbf::Table& dox) {
  static const std::string kIncome = Cp1251("ДохВыч");
  static const std::string kDeductionRight = Cp1251("ПравоВыч");
  static const Transfers kIncomeTransfers = {
      Move("НомМес", "MES", 2),
      Move("КодДоход", "KOD", 4),
      Move("СумДоход", "SUMMA", kAmount),
      Move("КодВычет", "KOD_SKID", 4),
      Move("СумВычет", "SUM_SKID", kAmount),
  };
  static const Transfers kDeductionTransfers = {
      Move("КодВычет", "KOD", 4),
      Move("СумВычет", "SUMMA", kAmount),
  };
  static const std::string kMonthTag = Cp1251("НомМес");

  // The working copy loses its income blocks before the deduction rights are looked for, so a
  // deduction-right block inside an income block is not one.
  std::string working_copy;
  const std::vector<std::string_view> income_blocks =
      TakeBlocks(recipient_block, kIncome, working_copy);
  const std::string names = NameElements(working_copy);

  for (const std::string_view block : income_blocks) {
    const int64_t month = IncomeMonth(block);
    if (month < 1 || month > 12) continue;
    dox.Append();
    dox.SetLogical("YES_DOX", true);
    dox.SetText("UNIC", unic);
    PutElement(dox, block, kMonthTag, "MES", kAmount, false);
    PutAll(dox, names, NameTransfers());
    PutAll(dox, block, kIncomeTransfers);
    dox.Post();
  }

  std::string without_rights;
  for (const std::string_view block : TakeBlocks(working_copy, kDeductionRight, without_rights)) {
    dox.Append();
    dox.SetLogical("YES_DOX", false);
    dox.SetText("UNIC", unic);
    dox.SetInteger("MES", 1);
    PutAll(dox, names, NameTransfers());
    PutAll(dox, block, kDeductionTransfers);
    dox.Post();
  }

  dox.Edit();
  dox.Post();
}

void PutMonthTotals06(std::string_view recipient_block, std::string_view unic, dbf::Table& msc) {
  static const std::string kDecember = Cp1251("<НомМес>12</НомМес>");
  static const std::string kMonthTag = Cp1251("НомМес");
  static const std::string kTaxable = Cp1251("НИОблСумм");
  static const std::string kTax = Cp1251("НУОблСумм");

  if (SeekFullName(msc, recipient_block, kUpper)) {
    msc.Edit();
  } else {
    msc.Append();
  }
  PutUnic(msc, unic);
  PutElement(msc, kDecember, kMonthTag, "MES", 8, kUpper);
  PutAll(msc, recipient_block, NameTransfers());
  if (const std::optional<RateFields> fields = MonthTotalFields(TaxRate(recipient_block))) {
    PutElement(msc, recipient_block, kTaxable, fields->first, kAmount, false);
    PutElement(msc, recipient_block, kTax, fields->second, kAmount, false);
  }
  msc.Edit();
  msc.Post();
}

void PutStatementNumbers06(std::string_view statement_text, std::string_view unic,
                           dbf::Table& esp) {
  static const std::string kNumber = Cp1251("НомСпр");

  // The index on UNIC holds the value as PutUnic stores it in the character field: upper-cased,
  // left-aligned and padded with blanks; seeking that form finds a UNIC value of any length again.
  if (esp.Seek(Upper1251(PadRight(unic, 8, ' ')))) {
    esp.Edit();
  } else {
    esp.Append();
  }
  PutUnic(esp, unic);
  if (const std::optional<std::string_view> field = StatementNumberField(TaxRate(statement_text))) {
    PutElement(esp, statement_text, kNumber, *field, kAmount, false);
  }
  esp.Edit();
  esp.Post();
}

void PutDeductionNotice06(std::string_view recipient_block, std::string_view unic,
                          dbf::Table& hom) {
  static const Transfers kNoticeTransfers = {
      Move("НомерУвед", "N_YVED", 20, kUpper),
      Move("ДатаУвед", "D_YVED", kDateDmy),
      Move("ИФНСУвед", "IFNS_YVED", 4, kUpper),
      Move("СумИмуВыч", "SUM_YVED", kAmount),
  };
  hom.Append();
  PutUnic(hom, unic);
  PutAll(hom, recipient_block, kNoticeTransfers);
  hom.Edit();
  hom.Post();
}

}  // namespace telmo
