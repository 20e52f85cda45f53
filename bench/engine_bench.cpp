// The table engine under the converters' load: appending person records to a table whose
// full-name index "SURNAME+NAME+PATRON" (62 bytes) is kept up to date on every post, and seeking
// each of them again by full name. Items per second are records appended or seeks done per
// second of the process's processor time (the time column beside it is wall-clock time).
//
//   build/bench/engine_bench [--benchmark_filter=Seek]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/support/scratch_dir.h"
#include "text/codepage.h"

namespace {

using telmo::dbf::FieldDef;
using telmo::dbf::FieldType;
using telmo::dbf::Table;

struct Person {
  std::string surname;
  std::string name;
  std::string patron;
  std::string key;  // the 62-byte full-name key
};

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// Random upper-case Cyrillic names (1251), as the converters write them.
std::vector<Person> MakePeople(int64_t count) {
  std::mt19937_64 random(12345);
  std::uniform_int_distribution<int> letter(0, 31);
  std::uniform_int_distribution<int> length(5, 12);
  const auto word = [&] {
    std::string text(static_cast<size_t>(length(random)), ' ');
    for (char& c : text) c = static_cast<char>(0xC0 + letter(random));
    return text;
  };
  std::vector<Person> people(static_cast<size_t>(count));
  for (Person& person : people) {
    person.surname = word();
    person.name = word();
    person.patron = word();
    person.key = Padded(person.surname, 25) + Padded(person.name, 17) + Padded(person.patron, 20);
  }
  return people;
}

using telmo::testing::ScratchDir;

const std::vector<FieldDef> kPersonFields = {
    {"TAB_N", FieldType::kCharacter, 6, 0},     {"SHOP", FieldType::kCharacter, 4, 0},
    {"SURNAME", FieldType::kCharacter, 25, 0},  {"NAME", FieldType::kCharacter, 17, 0},
    {"PATRON", FieldType::kCharacter, 20, 0},   {"UNIC", FieldType::kCharacter, 8, 0},
    {"INN", FieldType::kCharacter, 12, 0},      {"DAT_BORN", FieldType::kDate, 8, 0},
    {"L_MAIN", FieldType::kLogical, 1, 0},      {"SUMDOX", FieldType::kNumeric, 15, 0},
    {"DOX_MES_IS", FieldType::kNumeric, 15, 2}, {"STREET", FieldType::kCharacter, 35, 0},
};

// Opens a fresh person table as the table component does: translation on, index built.
void OpenPersonTable(Table& table, const ScratchDir& scratch) {
  // The benchmarks' tables are those of one workspace, as a run's are.
  static telmo::Workspace workspace;
  telmo::dbf::CreateTable(workspace, scratch / "zspi0701.dbf", kPersonFields);
  table.Open(workspace, scratch / "zspi0701.dbf");
  table.SetDeleted(true);
  table.SetTranslate(true);
  table.CreateIndex(scratch / "spis_fio.ntx", "SURNAME+NAME+PATRON");
}

void AppendAll(Table& table, const std::vector<Person>& people) {
  int64_t unic = 10000000;
  for (const Person& person : people) {
    table.Append();
    table.SetText("SURNAME", person.surname);
    table.SetText("NAME", person.name);
    table.SetText("PATRON", person.patron);
    table.SetText("UNIC", std::to_string(unic++));
    table.SetLogical("L_MAIN", true);
    table.Post();
  }
}

void BM_AppendIndexed(benchmark::State& state) {
  const std::vector<Person> people = MakePeople(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir scratch;
    Table table;
    OpenPersonTable(table, scratch);
    state.ResumeTiming();
    AppendAll(table, people);
    table.Close();  // includes writing the index file
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SeekEach(benchmark::State& state) {
  const std::vector<Person> people = MakePeople(state.range(0));
  ScratchDir scratch;
  Table table;
  OpenPersonTable(table, scratch);
  AppendAll(table, people);
  // The keys to seek, in random order, laid out one after another so that reading them costs
  // the benchmark next to nothing.
  std::vector<size_t> order(people.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(99));
  std::string keys;
  keys.reserve(order.size() * 62);
  for (const size_t i : order) keys += people[i].key;
  for (auto _ : state) {
    for (size_t at = 0; at < keys.size(); at += 62) {
      if (!table.Seek(std::string_view(keys).substr(at, 62))) {
        state.SkipWithError("a written record was not found");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_AppendIndexed)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekEach)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
