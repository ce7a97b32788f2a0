// The one failure type of a run. It tells what went wrong (its kind, which decides whether a
// run gets over it), the message the user's language gives it, the operating system's reason
// where there was one, and the place it was raised, which the run-time error report names.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace base {

enum class FailureKind {
  kGeneral,         // a setting that cannot be written
  kRegistry,        // a desktop setting that cannot be written
  kInvalidGraphic,  // a file that is no picture this program reads
  kJpeg,            // the JPEG library refused the file: an invalid picture too
  kDecoder,         // another picture library (PNG, WebP) refused the file: invalid too
  kStream,          // a file's bytes that cannot be held in memory
  kFileOpen,        // kStream to kWrite are the stream failures (IsStreamFailure)
  kFileCreate,
  kRead,
  kWrite,
  kOutOfResources,  // memory or another system resource ran out
};

// Messages of the failures that any module may raise.
namespace messages {
inline constexpr std::string_view kFileOpenError = "ファイル %s は開けません";
inline constexpr std::string_view kFileCreateError = "ファイル %s を作成できません";
inline constexpr std::string_view kReadError = "ストリームからの読み込みエラー";
inline constexpr std::string_view kWriteError = "ストリームへの書き込みエラー";
inline constexpr std::string_view kMemoryStreamError =
    "メモリストリームの拡大中にメモリが足りなくなりました";
inline constexpr std::string_view kOutOfResources = "システム リソースが足りません";
}  // namespace messages

// tmpl with its first "%s" or "%d" replaced by arg.
std::string Substitute(std::string_view tmpl, std::string_view arg);

// The constructor is inlined into its throw site and records the address it runs at.
#define SOLVANE_THROW_SITE [[gnu::always_inline]] inline

class Failure : public std::exception {
 public:
  // reason: the operating system's (or a library's) words for the cause; may be empty.
  SOLVANE_THROW_SITE Failure(FailureKind kind, std::string message, std::string reason = {})
      : kind_(kind), message_(std::move(message)), reason_(std::move(reason)), address_(Here()) {}

  const char* what() const noexcept override { return message_.c_str(); }
  FailureKind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const std::string& reason() const noexcept { return reason_; }
  // Where the failure was raised, as an address in the executable's code.
  const void* address() const noexcept { return address_; }

  // The message, then ": " and the file it concerns when it was given one (Concerning), then
  // ": " and the reason when there is one.
  std::string Cause() const;
  // Names the file the failure concerns, for a message that names none (out of resources while
  // a picture is read): the place it was raised stays as it was.
  void Concerning(std::string file) { file_ = std::move(file); }
  // An invalid picture, the JPEG library's refusals included: the failure a run gets over
  // while the chosen picture is loaded.
  bool IsInvalidPicture() const noexcept {
    return kind_ == FailureKind::kInvalidGraphic || kind_ == FailureKind::kJpeg ||
           kind_ == FailureKind::kDecoder;
  }
  bool IsStreamFailure() const noexcept {
    return kind_ >= FailureKind::kStream && kind_ <= FailureKind::kWrite;
  }

 private:
  // Must be called from an always-inline function: its caller is the throw site.
  [[gnu::noinline]] static const void* Here();

  FailureKind kind_;
  std::string message_;
  std::string reason_;
  std::string file_;
  const void* address_;
};

// The common stream failures, raised where they are called.
SOLVANE_THROW_SITE Failure FileOpenError(std::string_view path, std::string reason = {}) {
  return Failure(FailureKind::kFileOpen, Substitute(messages::kFileOpenError, path),
                 std::move(reason));
}
SOLVANE_THROW_SITE Failure FileCreateError(std::string_view path, std::string reason = {}) {
  return Failure(FailureKind::kFileCreate, Substitute(messages::kFileCreateError, path),
                 std::move(reason));
}
SOLVANE_THROW_SITE Failure ReadError(std::string reason = {}) {
  return Failure(FailureKind::kRead, std::string(messages::kReadError), std::move(reason));
}
SOLVANE_THROW_SITE Failure WriteError(std::string reason = {}) {
  return Failure(FailureKind::kWrite, std::string(messages::kWriteError), std::move(reason));
}
SOLVANE_THROW_SITE Failure MemoryStreamError(std::string reason = {}) {
  return Failure(FailureKind::kStream, std::string(messages::kMemoryStreamError),
                 std::move(reason));
}
SOLVANE_THROW_SITE Failure OutOfResources(std::string reason = {}) {
  return Failure(FailureKind::kOutOfResources, std::string(messages::kOutOfResources),
                 std::move(reason));
}

}  // namespace base
