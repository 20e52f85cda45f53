// The sample of every mode that writes files, with where its records begin and end, and inputs
// of many records made from it: for the tests that run every writing mode through a fault.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace telmo::testing {

// The code page of a sample's bytes.
enum class SampleBytes { k1251, k866, kUtf8 };

// An input of `count` records made from a sample: what stands before its first record, the first
// record `count` times with its surname made unique (so no run joins two persons), and what
// stands after its last record. A record runs from `start` to `end` and its line end (`end`
// included), or, without `end`, up to the next `start`.
struct RecordSample {
  const char* mode;
  const char* file;
  SampleBytes bytes;
  const char* start;
  const char* end;
  const char* surname;
  const char* output_folder;  // where the tables go; empty: "CRM.txt" in the archive folder
  const char* layout = "";    // a further layout of the mode: the test's name is mode_layout
};

// The name of a parameterized test of `sample`: its mode, and its layout when it has one.
std::string SampleTestName(const RecordSample& sample);

// With `people` (less than `count`), the records are of that many persons instead, each recurring
// count / people times in a scattered order, as in a year's file where a person's statements do
// not follow one another.
std::string RepeatedRecords(const RecordSample& sample, int count, int people = 0);

// A sample of every mode that writes files, with where its records begin and end.
std::vector<RecordSample> WritingSamples();

// An index file (".ntx" in any letter case), which the archive's program may find missing for a
// moment while a commit renames the files of its folder.
bool IndexFile(const std::string& name);

// A file of samples/input by its UTF-8 name.
std::filesystem::path SampleInput(const std::string& name);

}  // namespace telmo::testing
