// The entry of telmo-import: the command line in UTF-8 to RunCommand (app/command.h), and the
// last catch, so that no exception ends the program with a raw text or a core dump.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/import_run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  try {
    // The arguments in UTF-8 (on Windows read as wide text from the process).
    const std::vector<std::string> arguments = telmo::platform::Utf8Arguments(argc, argv);
    telmo::platform::UseUtf8Console();
    return telmo::RunCommand(arguments);
  } catch (const std::exception& error) {
    std::cerr << "telmo-import: " << telmo::ErrorText(error) << std::endl;
  } catch (...) {
    std::cerr << "telmo-import: unknown error" << std::endl;
  }
  return 1;
}
