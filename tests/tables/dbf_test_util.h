// Helpers of the table engine tests: a scratch folder, raw file access and running tools.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tests/support/scratch_dir.h"

namespace telmo::dbf::testing {

using telmo::testing::ScratchDir;

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes of an existing file at `offset`.
inline void PatchBytes(const std::filesystem::path& path, size_t offset, std::string_view bytes) {
  std::string all = ReadBytes(path);
  all.replace(offset, bytes.size(), bytes);
  WriteBytes(path, all);
}

struct ToolResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line; collects standard output and standard error.
inline ToolResult RunTool(const std::string& command, const ScratchDir& scratch) {
  const auto out_file = scratch / "tool.out";
  const auto err_file = scratch / "tool.err";
  const std::string line = command + " >'" + out_file.string() + "' 2>'" + err_file.string() + "'";
  const int status = std::system(line.c_str());
  ToolResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadBytes(out_file);
  result.err = ReadBytes(err_file);
  return result;
}

}  // namespace telmo::dbf::testing
