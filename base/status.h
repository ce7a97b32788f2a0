// The outcome of an operation that the system may refuse: every layer returns it.
#pragma once

#include <string>
#include <utility>

namespace base {

// The outcome of an operation: ok, or refused with a code for the kinds of refusal the program
// tells apart and the operating system's reason in words ("Permission denied", "Access is
// denied."), for the report of a failed run. A reason does not name the file: the failure
// that reports it names its file in its own message. Only where that message names no file
// (a desktop value kept in the registry store) does the reason name it.
class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk,
    kNotFound,     // no such file or folder
    kPermission,   // access denied, a read-only file, folder or file system
    kNoSpace,      // a full disk, a quota or a file size limit reached
    kNameTooLong,  // a name or path longer than the system takes
    kOther,
  };

  Status() = default;
  static Status Error(std::string reason) { return Error(Code::kOther, std::move(reason)); }
  static Status Error(Code code, std::string reason) {
    return Status(code == Code::kOk ? Code::kOther : code, std::move(reason));
  }
  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& reason() const { return reason_; }

 private:
  Status(Code code, std::string reason) : code_(code), reason_(std::move(reason)) {}
  Code code_ = Code::kOk;
  std::string reason_;
};

}  // namespace base
