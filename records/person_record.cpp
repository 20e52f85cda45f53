/*
 * Starts person records from defaults, completes their addresses and, once the tables are written,
 * tells the run's account what the person table holds. The address completion fills only fields
 * that read as empty, so values stored over the defaults stay as they are. Keys are made from
 * names as code page 866 leaves them, which lets a key computed from statement values match one
 * computed from a table record.
 */
#include "records/person_record.h"

#include <string>
#include <unordered_set>

#include "tables/dbf/record_scan.h"
#include "text/codepage.h"
#include "text/values.h"

namespace telmo {

void SetNewPersonDefaults(dbf::Table& person, std::string_view unic, PersonDefaults layout) {
  static const std::string kNoPension = Cp1251("НР");
  const bool income_2006 = layout == PersonDefaults::kIncomeStatement2006;
  person.SetText("UNIC", unic);
  for (const char* field : {"TAB_N", "SHOP", "SURNAME", "NAME", "PATRON", "KOD_DOC"}) {
    person.SetText(field, "");
  }
  person.SetInteger("DAT_BORN", 0);
  person.SetText("KOD_STATE", "");
  person.SetInteger("FACE_PI", 0);
  // With "66" here CompleteAddress fills in no city by region, unless another region such as "77"
  // is stored over it first.
  person.SetText("KOD_REGION", income_2006 ? "" : "66");
  for (const char* field : {"DISTRICT", "TOWN", "PUNKT", "STREET", "HOUSE", "KOR", "FLAT"}) {
    person.SetText(field, "");
  }
  person.SetLogical("L_MAIN", true);
  person.SetText("DOP_ADRS", "");
  person.SetText("DOP_PASP", "");
  person.SetLogical("REZIDENT", true);
  person.SetText("INN", "");
  person.SetInteger("CHILD", 0);
  person.SetLogical("SINGL_ROD", false);
  person.SetText("KAT_PF", kNoPension);
  person.SetLogical("MAN", true);
  for (const char* field : {"BLIST_MES", "BLIST_DAY", "BEZZP_MES", "BEZZP_DAY"}) {
    person.SetInteger(field, 0);
  }
  person.SetText("GRAJD", "643");
  person.SetLogical("AUTOVICH", true);
  person.SetLogical("INVAL", false);
  if (!income_2006) return;

  person.SetLogical("L_SVID", false);
  for (const char* field : {"INSERT", "SUMDOX", "NALOGYD", "NALOGYD_F", "CHILD_INV", "LGOT"}) {
    person.SetInteger(field, 0);
  }
  person.SetLogical("VZISK_GNI", false);
  person.SetAmount("R_KOEF", Amount{11500});
  person.SetLogical("NO_ESN", false);
  person.SetLogical("L_KLADR", true);
  person.SetLogical("L_KL_STREE", true);
  person.SetLogical("PENSONLY", false);
}

void CompleteAddress(dbf::Table& person) {
  static const std::string kMoscow = Cp1251("МОСКВА Г");
  static const std::string kPetersburg = Cp1251("САНКТ-ПЕТЕРБУРГ Г");
  const std::string region = person.GetText("KOD_REGION");
  if (region == "77" && person.IsEmpty("TOWN")) person.SetText("TOWN", kMoscow);
  if (region == "78" && person.IsEmpty("TOWN")) person.SetText("TOWN", kPetersburg);
  // Tested after the two fills above, so a city just stored counts: region "77" with town,
  // district and settlement all empty ends with the Moscow text in all three.
  const bool has_town = !person.IsEmpty("TOWN");
  const bool no_district = person.IsEmpty("DISTRICT");
  if (has_town) {
    const std::string town = person.GetText("TOWN");
    if (no_district) person.SetText("DISTRICT", town);
    if (person.IsEmpty("PUNKT")) person.SetText("PUNKT", town);
  }
  if (person.IsEmpty("KOD_STATE")) person.SetText("KOD_STATE", "643");
}

bool ThirdFieldCounts(const dbf::Table& table) {
  // A record in progress is still judged by its third field, even when the table stands at its
  // end.
  if (table.Eof() && !table.InProgress()) return true;
  if (table.FieldCount() < 3) return true;
  return !table.GetText(2).empty();
}

uint64_t StoredPersonKey(const FullNameValues& names) {
  // Owns the converted names: the views given to PersonKey point into these strings, so they must
  // live until it returns.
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
  const int64_t written = any_written ? scan.RecordCount() : 0;
  // The table is read through only when the run left a person out, to look for its names.
  std::unordered_set<uint64_t> keys;
  if (account.HasPeopleLeftOut()) {
    // Looked up once, before the loop; a field the table lacks gives a negative index, and its
    // name then counts as empty.
    const int fields[] = {scan.FieldIndex("SURNAME"), scan.FieldIndex("NAME"),
                          scan.FieldIndex("PATRON")};
    std::array<std::string, 3> names;
    while (scan.Next()) {
      FullNameValues views;
      for (size_t part = 0; part < names.size(); ++part) {
        names[part] = fields[part] < 0 ? std::string() : Win1251From866(scan.Text(fields[part]));
        views[part] = names[part];
      }
      keys.insert(PersonKey(views));
    }
  }
  // When nobody was left out the set is empty, so the lookup answers false for whatever key it is
  // given.
  account.SettlePeople(written, [&keys](uint64_t key) { return keys.contains(key); });
}

}  // namespace telmo
