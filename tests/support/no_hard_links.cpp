// Preloaded (LD_PRELOAD) into the program by the tests of a file system without hard links:
// link() and linkat() fail as they do on Linux's FAT, with EPERM.
#include <cerrno>

extern "C" {

int link(const char* /*existing*/, const char* /*link*/) {
  errno = EPERM;
  return -1;
}

int linkat(int /*existing_folder*/, const char* /*existing*/, int /*link_folder*/,
           const char* /*link*/, int /*flags*/) {
  errno = EPERM;
  return -1;
}

}  // extern "C"
