/*
 * Gives new person records their starting values, completes addresses, and settles the people of a
 * run against the written table. The starting values are lists of field and Start pairs that
 * SetStarts applies; AppendNewPerson goes through them when no started record is kept, and
 * otherwise copies that one. StoredPersonKey and ReadBackPeople must form their keys alike, from
 * names as they read after code page 866, or a person left out would not be recognized in the
 * table.
 */
#include "records/person_record.h"

#include <initializer_list>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tables/dbf/record_scan.h"
#include "text/codepage.h"
#include "text/values.h"

namespace telmo {

namespace {

// How a new person record starts a field.
enum class Start {
  kUnic,         // the UNIC value given
  kBlank,        // the empty text
  kZero,         // 0
  kTrue,         // true
  kFalse,        // false
  kRegion,       // "66" in the pension fund's layout, else the empty text
  kNoPension,    // "НР"
  kRussia,       // "643"
  kCoefficient,  // the amount 1.15
};

struct StartField {
  dbf::FieldKey field;
  Start start;
};

std::vector<StartField> Starts(std::initializer_list<std::pair<std::string_view, Start>> rows) {
  std::vector<StartField> starts;
  for (const auto& [field, start] : rows) starts.push_back({dbf::FieldKey(field), start});
  return starts;
}

// The fields every new person record starts, in the order they are set, on a record just begun.
const std::vector<StartField>& CommonStarts() {
  static const std::vector<StartField> kStarts = Starts({
      {"UNIC", Start::kUnic},       {"TAB_N", Start::kBlank},       {"SHOP", Start::kBlank},
      {"SURNAME", Start::kBlank},   {"NAME", Start::kBlank},        {"PATRON", Start::kBlank},
      {"KOD_DOC", Start::kBlank},   {"DAT_BORN", Start::kZero},     {"KOD_STATE", Start::kBlank},
      {"FACE_PI", Start::kZero},    {"KOD_REGION", Start::kRegion}, {"DISTRICT", Start::kBlank},
      {"TOWN", Start::kBlank},      {"PUNKT", Start::kBlank},       {"STREET", Start::kBlank},
      {"HOUSE", Start::kBlank},     {"KOR", Start::kBlank},         {"FLAT", Start::kBlank},
      {"L_MAIN", Start::kTrue},     {"DOP_ADRS", Start::kBlank},    {"DOP_PASP", Start::kBlank},
      {"REZIDENT", Start::kTrue},   {"INN", Start::kBlank},         {"CHILD", Start::kZero},
      {"SINGL_ROD", Start::kFalse}, {"KAT_PF", Start::kNoPension},  {"MAN", Start::kTrue},
      {"BLIST_MES", Start::kZero},  {"BLIST_DAY", Start::kZero},    {"BEZZP_MES", Start::kZero},
      {"BEZZP_DAY", Start::kZero},  {"GRAJD", Start::kRussia},      {"AUTOVICH", Start::kTrue},
      {"INVAL", Start::kFalse},
  });
  return kStarts;
}

// The further fields of a new person record of the 2006 income statements, after the common ones.
const std::vector<StartField>& IncomeStatementStarts() {
  static const std::vector<StartField> kStarts = Starts({
      {"L_SVID", Start::kFalse},
      {"INSERT", Start::kZero},
      {"SUMDOX", Start::kZero},
      {"NALOGYD", Start::kZero},
      {"NALOGYD_F", Start::kZero},
      {"CHILD_INV", Start::kZero},
      {"LGOT", Start::kZero},
      {"VZISK_GNI", Start::kFalse},
      {"R_KOEF", Start::kCoefficient},
      {"NO_ESN", Start::kFalse},
      {"L_KLADR", Start::kTrue},
      {"L_KL_STREE", Start::kTrue},
      {"PENSONLY", Start::kFalse},
  });
  return kStarts;
}

// Applies the list in order to the current record of `person`. `unic` and `layout` matter only to
// the kUnic and kRegion rows.
void SetStarts(dbf::Table& person, const std::vector<StartField>& starts, std::string_view unic,
               PersonDefaults layout) {
  static const std::string kNoPension = Cp1251("НР");
  for (const StartField& start : starts) {
    const dbf::FieldKey& field = start.field;
    switch (start.start) {
      case Start::kUnic:
        person.SetText(field, unic);
        break;
      case Start::kBlank:
        // A record just begun holds blanks: a character field is empty already.
        if (person.Field(person.FieldIndex(field)).type != dbf::FieldType::kCharacter)
          person.SetText(field, "");
        break;
      case Start::kZero:
        person.SetInteger(field, 0);
        break;
      case Start::kTrue:
      case Start::kFalse:
        person.SetLogical(field, start.start == Start::kTrue);
        break;
      case Start::kRegion:
        person.SetText(field, layout == PersonDefaults::kPensionFund ? "66" : "");
        break;
      case Start::kNoPension:
        person.SetText(field, kNoPension);
        break;
      case Start::kRussia:
        person.SetText(field, "643");
        break;
      case Start::kCoefficient:
        // Amounts count ten-thousandths: 11500 stands for 1.15.
        person.SetAmount(field, Amount{11500});
        break;
    }
  }
}

// The fields of the address completion, and UNIC.
struct AddressKeys {
  dbf::FieldKey region{"KOD_REGION"};
  dbf::FieldKey town{"TOWN"};
  dbf::FieldKey district{"DISTRICT"};
  dbf::FieldKey punkt{"PUNKT"};
  dbf::FieldKey state{"KOD_STATE"};
  dbf::FieldKey unic{"UNIC"};
};
const AddressKeys& Keys() {
  static const AddressKeys kKeys;
  return kKeys;
}

}  // namespace

void AppendNewPerson(dbf::Table& person, std::string_view unic, PersonDefaults layout) {
  // Every new person of a layout starts as the same bytes but for UNIC: set field by field once
  // per open of the table, then kept and copied.
  static const dbf::RecordKind kStarted[2];
  // The pension fund's layout has a slot of its own because its KOD_REGION starts differently; any
  // other layout uses slot 0.
  const dbf::RecordKind& started = kStarted[layout == PersonDefaults::kPensionFund ? 1 : 0];
  if (person.AppendRecord(started)) {
    // The copy carries the UNIC of the person it was kept from, so it has to be overwritten each
    // time.
    person.SetText(Keys().unic, unic);
    return;
  }
  person.Append();
  SetStarts(person, CommonStarts(), unic, layout);
  // These rows come on top of the common ones, so a table used with this layout needs both sets of
  // fields.
  if (layout == PersonDefaults::kIncomeStatement2006)
    SetStarts(person, IncomeStatementStarts(), unic, layout);
  // Kept only after the last starting value is set and before the caller can add data of the
  // person, so later copies hold starting values alone.
  person.KeepRecord(started);
}

std::string PersonUnic(const dbf::Table& person) {
  return person.GetText(Keys().unic);
}

// Built from the same lists that SetStarts applies, so a row added there is also among the keys
// given here.
std::vector<dbf::FieldKey> NewPersonFields(PersonDefaults layout) {
  std::vector<dbf::FieldKey> keys = {Keys().unic};
  for (const StartField& start : CommonStarts()) keys.push_back(start.field);
  if (layout == PersonDefaults::kIncomeStatement2006) {
    for (const StartField& start : IncomeStatementStarts()) keys.push_back(start.field);
  }
  return keys;
}

std::vector<dbf::FieldKey> AddressFields() {
  const AddressKeys& k = Keys();
  return {k.region, k.town, k.district, k.punkt, k.state};
}

// Fills only what is empty, in an order that matters: town, then district and PUNKT from the town,
// then the state. A record of region "77" with all three places empty ends with "МОСКВА Г" in each
// of them.
void CompleteAddress(dbf::Table& person) {
  static const std::string kMoscow = Cp1251("МОСКВА Г");
  static const std::string kPetersburg = Cp1251("САНКТ-ПЕТЕРБУРГ Г");
  const AddressKeys& k = Keys();
  const std::string region = person.GetText(k.region);
  if (region == "77" && person.IsEmpty(k.town)) person.SetText(k.town, kMoscow);
  if (region == "78" && person.IsEmpty(k.town)) person.SetText(k.town, kPetersburg);
  // Asked after the two lines above, so that a town just filled in also reaches the district and
  // PUNKT. Without a town, as in another region that gives none, both stay as they are.
  const bool has_town = !person.IsEmpty(k.town);
  const bool no_district = person.IsEmpty(k.district);
  if (has_town) {
    const std::string town = person.GetText(k.town);
    if (no_district) person.SetText(k.district, town);
    if (person.IsEmpty(k.punkt)) person.SetText(k.punkt, town);
  }
  if (person.IsEmpty(k.state)) person.SetText(k.state, "643");
}

// False in one case only: there is a record to look at, the table has at least three fields, and
// the third is empty.
bool ThirdFieldCounts(const dbf::Table& table) {
  // At the end of the table, with no new record being filled, there is no field to judge.
  if (table.Eof() && !table.InProgress()) return true;
  if (table.FieldCount() < 3) return true;
  // Fields are numbered from 0, so 2 is the third.
  return !table.GetText(2).empty();
}

// Takes the names to code page 866 and back before making the key, because the table's names are
// read back from 866. A character that 866 lacks does not survive the trip; a key of the original
// names would then differ from the one ReadBackPeople computes.
uint64_t StoredPersonKey(const FullNameValues& names) {
  std::array<std::string, 3> stored;
  FullNameValues views;
  for (size_t part = 0; part < stored.size(); ++part) {
    stored[part] = Win1251From866(Oem866From1251(names[part]));
    views[part] = stored[part];
  }
  return PersonKey(views);
}

void ReadBackPeople(Workspace& workspace, RunAccount& account, const std::string& table_1251,
                    bool any_written) {
  dbf::RecordScan scan(workspace.files(), workspace.Resolve(table_1251));
  // When the run wrote nobody the count is 0, whatever records the table holds.
  const int64_t written = any_written ? scan.RecordCount() : 0;
  // The table is read through only when the run left a person out, to look for its names.
  std::unordered_set<uint64_t> keys;
  if (account.HasPeopleLeftOut()) {
    const int fields[] = {scan.FieldIndex("SURNAME"), scan.FieldIndex("NAME"),
                          scan.FieldIndex("PATRON")};
    std::array<std::string, 3> names;
    while (scan.Next()) {
      FullNameValues views;
      for (size_t part = 0; part < names.size(); ++part) {
        // A column the table lacks has a negative index and counts as an empty name, so the key is
        // still made from all three parts.
        names[part] = fields[part] < 0 ? std::string() : Win1251From866(scan.Text(fields[part]));
        views[part] = names[part];
      }
      // People with the same three names share one key; the set answers only whether a name
      // occurs, while `written` counts records.
      keys.insert(PersonKey(views));
    }
  }
  // If the table was not read through, the set is empty and the lookup answers false for every
  // key.
  account.SettlePeople(written, [&keys](uint64_t key) { return keys.contains(key); });
}

}  // namespace telmo
