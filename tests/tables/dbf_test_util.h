// Helpers of the table engine tests: a scratch folder, raw file access and running tools.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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

// A path as one word of a shell command line (the sh or cmd.exe form).
inline std::string Quoted(const std::filesystem::path& path) {
#ifdef _WIN32
  return "\"" + path.string() + "\"";
#else
  return "'" + path.string() + "'";
#endif
}

// Runs a shell command line; collects standard output and standard error.
inline ToolResult RunTool(const std::string& command, const ScratchDir& scratch) {
  const auto out_file = scratch / "tool.out";
  const auto err_file = scratch / "tool.err";
  std::string line = command + " >" + Quoted(out_file) + " 2>" + Quoted(err_file);
#ifdef _WIN32
  // cmd.exe drops the outer quotes of a line that begins with one.
  line = "\"" + line + "\"";
#endif
  const int status = std::system(line.c_str());
  ToolResult result;
#ifdef _WIN32
  result.exit_code = status;
#else
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  result.out = ReadBytes(out_file);
  result.err = ReadBytes(err_file);
  return result;
}

}  // namespace telmo::dbf::testing
