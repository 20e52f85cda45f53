// The one exception type of the program. Its message names what failed (a file, a table, a
// field) and why, in UTF-8, ready for an error box or standard error. Its kind tells a caller
// what to do, so no caller ever decides on the text:
// - kBadInput: a value taken from the input does not convert or does not fit its field. Only
//   this kind may be caught by a converter that reports the record and goes on with the next.
// - kIo: the file system refused an operation (open, read, write, create, rename, lock; a full
//   disk, a size limit, a missing permission).
// - kCorrupt: a file is not what it claims (a damaged table or index, a structure file that
//   does not describe a table, a field the structure lacks).
// - kUsage: the program asked something of a table that its state does not allow.
// - kOtherLayout: the chosen input holds nothing of the mode's layout and is of a layout that
//   another mode reads, or that no mode reads; the run writes nothing.
// - kCancelled: the user stopped the run from its window; the run writes nothing, and no error
//   box follows the question the user answered.
// Every kind but kBadInput ends the run; the front-ends catch it and report it once.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace telmo {

enum class ErrorKind { kBadInput, kIo, kCorrupt, kUsage, kOtherLayout, kCancelled };

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& utf8_message)
      : std::runtime_error(utf8_message), kind_(kind) {}

  static Error BadInput(const std::string& utf8_message) {
    return Error(ErrorKind::kBadInput, utf8_message);
  }
  static Error Io(const std::string& utf8_message) { return Error(ErrorKind::kIo, utf8_message); }
  static Error Corrupt(const std::string& utf8_message) {
    return Error(ErrorKind::kCorrupt, utf8_message);
  }
  static Error Usage(const std::string& utf8_message) {
    return Error(ErrorKind::kUsage, utf8_message);
  }
  static Error OtherLayout(const std::string& utf8_message) {
    return Error(ErrorKind::kOtherLayout, utf8_message);
  }

  static Error Cancelled(const std::string& utf8_message) {
    return Error(ErrorKind::kCancelled, utf8_message);
  }

  ErrorKind kind() const { return kind_; }
  bool IsBadInput() const { return kind_ == ErrorKind::kBadInput; }

 private:
  ErrorKind kind_;
};

// What a failure code of the file system (platform/file_system.h, the generic category) means,
// in Russian (UTF-8): "на диске нет места" ... ; a code without a text of its own is named by its
// number and the system's text.
std::string FailureText(std::error_code code);

// The Error of a failed file-system call (platform/file_system.h): "`what`: FailureText", where
// `what` names the operation and the file ("не удаётся записать CRM.txt"). Every code of the file
// system is of kind kIo: a full disk, a failing disk, a missing permission or file alike.
inline Error FileError(std::error_code code, std::string_view what) {
  return Error::Io(std::string(what) + ": " + FailureText(code));
}
// Throws FileError when `code` holds a failure.
inline void ThrowIfFailed(std::error_code code, std::string_view what) {
  if (code) throw FileError(code, what);
}

}  // namespace telmo
