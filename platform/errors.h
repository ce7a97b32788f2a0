// Failures of the platform's classes, each with its message from the platform's string table.
// The run-time error report names the place a failure was raised at: every constructor here is
// inlined into its throw site, and the base records the address it was called from.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace platform {

namespace messages {
inline constexpr std::string_view kCannotWrite = "%s に書き込めません";
inline constexpr std::string_view kRegistrySetFailed = "'%s' の設定に失敗しました";
inline constexpr std::string_view kInvalidBitmap = "ビットマップイメージが不正です";
inline constexpr std::string_view kUnknownExtension = "拡張子 .%s の画像形式は処理できません";
inline constexpr std::string_view kJpegError = "JPEG エラー #%d";
inline constexpr std::string_view kFileOpenError = "ファイル %s は開けません";
inline constexpr std::string_view kFileCreateError = "ファイル %s を作成できません";
inline constexpr std::string_view kReadError = "ストリームからの読み込みエラー";
inline constexpr std::string_view kWriteError = "ストリームへの書き込みエラー";
inline constexpr std::string_view kMemoryStreamError =
    "メモリストリームの拡大中にメモリが足りなくなりました";
inline constexpr std::string_view kOutOfResources = "システム リソースが足りません";
}  // namespace messages

// tmpl with its first "%s" or "%d" replaced by arg.
std::string FormatMessage(std::string_view tmpl, std::string_view arg);

#define SOLVANE_THROW_SITE [[gnu::always_inline]] inline

class Exception : public std::exception {
 public:
  SOLVANE_THROW_SITE explicit Exception(std::string message) : Exception(Here(), std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // Where the failure was raised, as an address in the executable's code.
  const void* Address() const noexcept { return address_; }

 protected:
  struct Site {
    const void* address;
  };
  // Must be called from an always-inline constructor: its caller is the throw site.
  [[gnu::noinline]] static Site Here();
  Exception(Site site, std::string message)
      : message_(std::move(message)), address_(site.address) {}

 private:
  std::string message_;
  const void* address_;
};

class EInvalidGraphic : public Exception {
 public:
  SOLVANE_THROW_SITE EInvalidGraphic()
      : Exception(Here(), std::string(messages::kInvalidBitmap)) {}
  SOLVANE_THROW_SITE explicit EInvalidGraphic(std::string message)
      : Exception(Here(), std::move(message)) {}
  static std::string UnknownExtension(std::string_view extension) {
    return FormatMessage(messages::kUnknownExtension, extension);
  }

 protected:
  EInvalidGraphic(Site site, std::string message) : Exception(site, std::move(message)) {}
};

class EJPEG : public EInvalidGraphic {
 public:
  SOLVANE_THROW_SITE explicit EJPEG(int msg_code)
      : EInvalidGraphic(Here(), FormatMessage(messages::kJpegError, std::to_string(msg_code))),
        code_(msg_code) {}
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

class ERegistryException : public Exception {
 public:
  SOLVANE_THROW_SITE explicit ERegistryException(std::string_view value_name)
      : Exception(Here(), FormatMessage(messages::kRegistrySetFailed, value_name)) {}
};

class EStreamError : public Exception {
 public:
  SOLVANE_THROW_SITE EStreamError()
      : Exception(Here(), std::string(messages::kMemoryStreamError)) {}

 protected:
  EStreamError(Site site, std::string message) : Exception(site, std::move(message)) {}
};

class EFOpenError : public EStreamError {
 public:
  SOLVANE_THROW_SITE explicit EFOpenError(std::string_view path)
      : EStreamError(Here(), FormatMessage(messages::kFileOpenError, path)) {}
};

class EFCreateError : public EStreamError {
 public:
  SOLVANE_THROW_SITE explicit EFCreateError(std::string_view path)
      : EStreamError(Here(), FormatMessage(messages::kFileCreateError, path)) {}
};

class EReadError : public EStreamError {
 public:
  SOLVANE_THROW_SITE EReadError() : EStreamError(Here(), std::string(messages::kReadError)) {}
};

class EWriteError : public EStreamError {
 public:
  SOLVANE_THROW_SITE EWriteError() : EStreamError(Here(), std::string(messages::kWriteError)) {}
};

class EOutOfResources : public Exception {
 public:
  SOLVANE_THROW_SITE EOutOfResources()
      : Exception(Here(), std::string(messages::kOutOfResources)) {}
};

}  // namespace platform
