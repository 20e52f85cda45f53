// The entry of telmo-import (app/command.h).
#include "app/command.h"

int main(int argc, char** argv) {
  return telmo::ProgramMain(argc, argv);
}
