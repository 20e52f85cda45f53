// A fresh empty folder under the system's temporary folder, removed with everything in it when
// destroyed. Tests, fuzz targets and benchmarks all take their scratch folders from here.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace telmo::testing {

class ScratchDir {
 public:
  // `purpose` becomes part of the folder's name, so a folder left by a killed process says whose
  // it was.
  explicit ScratchDir(std::string_view purpose = "scratch") {
    static std::atomic<int> serial{0};
    static const unsigned salt = std::random_device{}();
    path_ = std::filesystem::temp_directory_path() /
            ("telmo-" + std::string(purpose) + "-" + std::to_string(::getpid()) + "-" +
             std::to_string(salt) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // A test may have taken the owner's rights away to provoke a failure.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A scratch folder that the program takes for an archive folder: empty but for its "main" folder
// (no "TELMO.INI", so its settings take their defaults).
class BareArchive : public ScratchDir {
 public:
  explicit BareArchive(std::string_view purpose = "archive") : ScratchDir(purpose) {
    std::filesystem::create_directory(path() / "main");
  }
};

}  // namespace telmo::testing
