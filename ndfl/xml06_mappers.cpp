#include "ndfl/xml06_mappers.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "records/element_fields.h"
#include "records/person_record.h"
#include "records/put_element.h"
#include "text/codepage.h"
#include "text/text_utils.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

constexpr bool kUpper = true;

// The names of a recipient as every table stores them.
const ElementFields& NameFields() {
  static const ElementFields kList = {
      MapElement("Фамилия", "SURNAME", 20, kUpper),
      MapElement("Имя", "NAME", 13, kUpper),
      MapElement("Отчество", "PATRON", 15, kUpper),
  };
  return kList;
}

const ElementFields& PersonFields() {
  static const ElementFields kList = {
      MapElement("ИННФЛ", "INN", 12),
      MapElement("Статус", "REZIDENT", kLogicalUnless2),
      MapElement("Фамилия", "SURNAME", 20, kUpper),
      MapElement("Имя", "NAME", 13, kUpper),
      MapElement("Отчество", "PATRON", 15, kUpper),
      MapElement("КодУдЛичн", "KOD_DOC", 2),
      MapElement("СерНомДок", "PASP", 24),
      MapElement("ДатаРожд", "DAT_BORN", kDateDmy),
      MapElement("Гражданство", "GRAJD", 3),
      MapElement("КодСтр", "KOD_STATE", 3),
      MapElement("АдрТекст", "DOP_ADRS", 60),
      MapElement("Индекс", "FACE_PI", kWholeNumber),
      MapElement("КодРегион", "KOD_REGION", 2),
      MapElement("Район", "DISTRICT", 25),
      MapElement("Город", "TOWN", 25),
      MapElement("НасПункт", "PUNKT", 25),
      MapElement("Улица", "STREET", 35),
      MapElement("Дом", "HOUSE", 7),
      MapElement("Корпус", "KOR", 2),
      MapElement("Кварт", "FLAT", 4),
  };
  return kList;
}

// UNIC as the first 8 characters of the value, upper-cased; an empty value stores nothing.
// The value is what the element "<Уник>" + unic + "</Уник>" holds: unic up to a closing tag in it.
void PutUnic(dbf::Table& table, std::string_view unic) {
  static const std::string kClose = TagsOf(Cp1251("Уник")).close;
  PutValue(table, unic.substr(0, unic.find(kClose)), "UNIC", 8, kUpper);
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

// The text a recipient block leaves when its income blocks are taken out (what TakeBlocks leaves
// as its rest), searched in place through the statement's map. That holds while no tag of the
// text left runs across the place of an income block and no element or block found in it does;
// the searches report when it does not hold, and the caller searches a copy of the text instead.
class TextLeft {
 public:
  // `removed`: the income blocks of `text`, in order.
  TextLeft(const TextPart& text, const std::vector<TextPart>& removed)
      : text_(text), removed_(removed) {
    // A tag of the text left runs across the place of a block only from a '<' before the block
    // that no '>' follows before it.
    size_t piece_begin = text.begin();
    const std::string_view all = text.map().text();
    for (const TextPart& block : removed) {
      for (size_t at = block.begin(); at > piece_begin && seamless_; --at) {
        if (all[at - 1] == '>') break;
        if (all[at - 1] == '<') seamless_ = false;
      }
      piece_begin = block.end();
    }
  }

  // The values of the elements of `fields` (NameElements of the text left); false when they
  // cannot be told in place.
  bool FindValues(const ElementFields& fields, ElementValues& values) const {
    values.clear();
    if (!seamless_) return false;
    for (const ElementField& field : fields) {
      const size_t open = First(field.tag, false, text_.begin());
      const size_t close = First(field.tag, true, text_.begin());
      if (open == std::string_view::npos || close == std::string_view::npos) {
        values.emplace_back();
        continue;
      }
      const size_t value_start = open + field.tag.size() + 2;
      if (close < value_start) {
        values.emplace_back(std::string_view());
        continue;
      }
      if (!Contiguous(value_start, close)) return false;
      values.emplace_back(text_.map().text().substr(value_start, close - value_start));
    }
    return true;
  }

  // TakeBlocks of `tag` on the text left; false when the blocks cannot be told in place.
  bool TakeBlocks(std::string_view tag, std::vector<TextPart>& blocks) const {
    blocks.clear();
    if (!seamless_) return false;
    const size_t close_length = tag.size() + 3;
    size_t open = First(tag, false, text_.begin());
    size_t close = First(tag, true, text_.begin());
    while (open != std::string_view::npos && close != std::string_view::npos) {
      if (close < open) {
        close = First(tag, true, close + close_length);
        continue;
      }
      const size_t block_end = close + close_length;
      if (!Contiguous(open, block_end)) return false;
      blocks.emplace_back(text_.map(), open, block_end);
      open = First(tag, false, block_end);
      close = First(tag, true, block_end);
    }
    return true;
  }

 private:
  // The first removed block that ends after `at`, or end.
  std::vector<TextPart>::const_iterator BlockAfter(size_t at) const {
    return std::upper_bound(
        removed_.begin(), removed_.end(), at,
        [](size_t offset, const TextPart& block) { return offset < block.end(); });
  }

  // The first "<tag>" (or "</tag>") of the text left at or after `from`, an offset in the map.
  size_t First(std::string_view tag, bool closing, size_t from) const {
    const size_t length = tag.size() + (closing ? 3 : 2);
    for (;;) {
      const size_t at = text_.map().First(tag, closing, from, text_.end());
      if (at == std::string_view::npos) return at;
      const auto block = BlockAfter(at);
      if (block == removed_.end() || block->begin() >= at + length) return at;
      from = block->end();  // in or cut by a removed block: not in the text left
    }
  }

  // True when no removed block lies in [begin, end).
  bool Contiguous(size_t begin, size_t end) const {
    const auto block = BlockAfter(begin);
    return block == removed_.end() || block->begin() >= end;
  }

  const TextPart& text_;
  const std::vector<TextPart>& removed_;
  bool seamless_ = true;
};

}  // namespace

int64_t TaxRate(const TextPart& text) {
  static const std::string kTag = Cp1251("Ставка");
  const std::optional<std::string_view> value = text.Find(kTag);
  return value ? ParseInteger(*value).value_or(0) : 0;
}

void PutPerson06(const TextPart& recipient_block, std::string& unic, dbf::Table& sps,
                 int64_t& added_count) {
  if (SeekFullName(sps, recipient_block)) {
    sps.Edit();
    unic = sps.GetText("UNIC");
  } else {
    sps.Append();
    SetNewPersonDefaults(sps, unic, PersonDefaults::kIncomeStatement2006);
  }
  PutElements(sps, recipient_block, PersonFields());

  // Debt marks: the presence of the element counts, whatever it holds.
  static const std::string kDebtMarks[] = {Cp1251("ДолгНА"), Cp1251("ДолгНП")};
  for (const std::string& mark : kDebtMarks) {
    if (recipient_block.Has(mark)) {
      sps.Edit();
      sps.SetLogical("VZISK_GNI", true);
    }
  }

  CompleteAddress(sps);
  if (ThirdFieldCounts(sps)) ++added_count;
  sps.Edit();
  sps.Post();
}

void PutIncome06(const TextPart& recipient_block, std::string_view unic, dbf::Table& dox) {
  static const std::string kIncome = Cp1251("ДохВыч");
  static const std::string kDeductionRight = Cp1251("ПравоВыч");
  static const ElementFields kIncomeFields = {
      MapElement("НомМес", "MES", 2),
      MapElement("КодДоход", "KOD", 4),
      MapElement("СумДоход", "SUMMA", kAmount),
      MapElement("КодВычет", "KOD_SKID", 4),
      MapElement("СумВычет", "SUM_SKID", kAmount),
  };
  static const ElementFields kDeductionFields = {
      MapElement("КодВычет", "KOD", 4),
      MapElement("СумВычет", "SUMMA", kAmount),
  };
  static const std::string kMonthTag = Cp1251("НомМес");

  // The names and the deduction rights are looked for in the text the income blocks leave, so a
  // deduction-right block inside an income block is not one. That text is searched in place
  // where it can be, else in a working copy. The block lists, the copy and its map keep their
  // memory from statement to statement.
  thread_local std::vector<TextPart> income_blocks;
  thread_local std::vector<TextPart> deduction_blocks;
  thread_local std::string working_copy;
  thread_local ElementMap working_map;
  TakeBlocks(recipient_block, kIncome, income_blocks);
  ElementValues names;
  const TextLeft left(recipient_block, income_blocks);
  if (!left.FindValues(NameFields(), names) ||
      !left.TakeBlocks(kDeductionRight, deduction_blocks)) {
    TakeBlocks(recipient_block, kIncome, income_blocks, &working_copy);
    working_map.Reset(working_copy);
    const TextPart rest(working_map);
    names = NameElements(rest, NameFields());
    TakeBlocks(rest, kDeductionRight, deduction_blocks);
  }

  for (const TextPart& block : income_blocks) {
    if (EntryMonth(block) == 0) continue;
    dox.Append();
    dox.SetLogical("YES_DOX", true);
    dox.SetText("UNIC", unic);
    PutElement(dox, block, kMonthTag, "MES", kAmount, false);
    PutNames(dox, names, NameFields());
    PutElements(dox, block, kIncomeFields);
    dox.Post();
  }

  for (const TextPart& block : deduction_blocks) {
    dox.Append();
    dox.SetLogical("YES_DOX", false);
    dox.SetText("UNIC", unic);
    dox.SetInteger("MES", 1);
    PutNames(dox, names, NameFields());
    PutElements(dox, block, kDeductionFields);
    dox.Post();
  }

  dox.Edit();
  dox.Post();
}

void PutMonthTotals06(const TextPart& recipient_block, std::string_view unic, dbf::Table& msc) {
  static const std::string kTaxable = Cp1251("НИОблСумм");
  static const std::string kTax = Cp1251("НУОблСумм");

  if (SeekFullName(msc, recipient_block)) {
    msc.Edit();
  } else {
    msc.Append();
  }
  PutUnic(msc, unic);
  PutValue(msc, std::string_view("12"), "MES", 8, kUpper);
  PutElements(msc, recipient_block, NameFields());
  if (const std::optional<RateFields> fields = MonthTotalFields(TaxRate(recipient_block))) {
    PutElement(msc, recipient_block, kTaxable, fields->first, kAmount, false);
    PutElement(msc, recipient_block, kTax, fields->second, kAmount, false);
  }
  msc.Edit();
  msc.Post();
}

void PutStatementNumbers06(const TextPart& statement, std::string_view unic, dbf::Table& esp) {
  static const std::string kNumber = Cp1251("НомСпр");

  // The index on UNIC holds the value as PutUnic stores it in the character field: upper-cased,
  // left-aligned and padded with blanks; seeking that form finds a UNIC value of any length again.
  if (esp.Seek(Upper1251(PadRight(unic, 8, ' ')))) {
    esp.Edit();
  } else {
    esp.Append();
  }
  PutUnic(esp, unic);
  if (const std::optional<std::string_view> field = StatementNumberField(TaxRate(statement))) {
    PutElement(esp, statement, kNumber, *field, kAmount, false);
  }
  esp.Edit();
  esp.Post();
}

void PutDeductionNotice06(const TextPart& recipient_block, std::string_view unic, dbf::Table& hom) {
  static const ElementFields kNoticeFields = {
      MapElement("НомерУвед", "N_YVED", 20, kUpper),
      MapElement("ДатаУвед", "D_YVED", kDateDmy),
      MapElement("ИФНСУвед", "IFNS_YVED", 4, kUpper),
      MapElement("СумИмуВыч", "SUM_YVED", kAmount),
  };
  hom.Append();
  PutUnic(hom, unic);
  PutElements(hom, recipient_block, kNoticeFields);
  hom.Edit();
  hom.Post();
}

}  // namespace telmo
