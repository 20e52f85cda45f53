// The entry of telmo-import-test, the program's test build: the same main as telmo-import, its
// files reached through a TestFileSystem that the environment configures
// (TestFileSystem::ConfigureFromEnvironment: a kill at the N-th change, failing calls), so that
// tests of a killed run or a failing disk run the real program on every system.
#include "app/command.h"
#include "tests/support/test_file_system.h"

int main(int argc, char** argv) {
  telmo::testing::TestFileSystem files;
  files.ConfigureFromEnvironment();
  return telmo::ProgramMain(argc, argv, files);
}
