// Files through CreateFileA. The wallpaper bitmap is replaced atomically: a new file beside it
// takes the bytes, and only MoveFileExA puts it in the target's place. Where no new file may be
// made beside it, the bitmap is written in place instead.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/win32/win32.h"

namespace platform::win32 {

namespace {

constexpr DWORD kChunk = 1u << 30;  // ReadFile and WriteFile take 32-bit counts

class Win32ReadableFile : public ReadableFile {
 public:
  Win32ReadableFile(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
  ~Win32ReadableFile() override { CloseHandle(handle_); }
  Win32ReadableFile(const Win32ReadableFile&) = delete;
  Win32ReadableFile& operator=(const Win32ReadableFile&) = delete;

  std::uint64_t Size() override { return size_; }
  std::size_t Read(void* buffer, std::size_t n) override {
    char* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
      DWORD got = 0;
      DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n - done, kChunk));
      if (!ReadFile(handle_, p + done, ask, &got, nullptr) || got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  HANDLE handle_;
  std::uint64_t size_;
};

// A new file temp that replaces target on Commit(); or, with temp empty, target itself
// written in place, which Commit() only closes.
class Win32WritableFile : public WritableFile {
 public:
  Win32WritableFile(std::string target, std::string temp, HANDLE handle)
      : target_(std::move(target)), temp_(std::move(temp)), handle_(handle) {}
  ~Win32WritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!committed_ && !temp_.empty()) DeleteFileA(temp_.c_str());
  }
  Win32WritableFile(const Win32WritableFile&) = delete;
  Win32WritableFile& operator=(const Win32WritableFile&) = delete;

  Status Write(const void* data, std::size_t n) override { return Put(nullptr, data, n); }

  Status SetSize(std::uint64_t size) override {
    if (!failure_.ok()) return failure_;
    if (handle_ == INVALID_HANDLE_VALUE) return ErrorStatus(ERROR_INVALID_HANDLE);
    // The end of file moved out allocates the blocks at once (a full disk shows here); the
    // bytes between read as zero. Sequential writes still start at the beginning.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_) ||
        !SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN)) {
      failure_ = LastError();
      return failure_;
    }
    return Status();
  }

  Status WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    return Put(&offset, data, n);
  }

  Status Commit() override {
    if (!failure_.ok()) return failure_;
    if (handle_ == INVALID_HANDLE_VALUE) return ErrorStatus(ERROR_INVALID_HANDLE);
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) return LastError();
    if (temp_.empty()) {
      committed_ = true;
      return Status();
    }
    if (!MoveFileExA(temp_.c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return LastError();
    }
    committed_ = true;
    return Status();
  }

 private:
  // All n bytes at the file's position, or from *offset on. On a handle opened for synchronous
  // access the offset of an OVERLAPPED structure places the write, which returns once it is
  // done.
  Status Put(const std::uint64_t* offset, const void* data, std::size_t n) {
    if (!failure_.ok()) return failure_;
    if (handle_ == INVALID_HANDLE_VALUE) return ErrorStatus(ERROR_INVALID_HANDLE);
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
      OVERLAPPED place{};
      if (offset) {
        const std::uint64_t at = *offset + done;
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
      }
      DWORD put = 0;
      DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n - done, kChunk));
      if (!WriteFile(handle_, p + done, ask, &put, offset ? &place : nullptr)) {
        failure_ = LastError();
        return failure_;
      }
      if (put == 0) {
        failure_ = ErrorStatus(ERROR_WRITE_FAULT);
        return failure_;
      }
      done += put;
    }
    return Status();
  }

  std::string target_;
  std::string temp_;
  HANDLE handle_;
  Status failure_;  // the first failed write; every later one fails alike
  bool committed_ = false;
};

// A name for the new file beside path that no other run is likely to pick at the same time.
std::string TempName(const std::string& path, unsigned attempt) {
  static unsigned counter = 0;
  unsigned mix =
      GetCurrentProcessId() * 2654435761u ^ GetTickCount() ^ (++counter << 20) ^ attempt * 40503u;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08X", mix);
  return path + suffix;
}

// Whether creating the new file temp failed only because no new file may be made there: the
// folder denies it, or the name is too long for the ANSI file functions (MAX_PATH characters
// with the NUL; Windows then tells ERROR_FILENAME_EXCED_RANGE, or names a path it cannot
// find). A full disk or a failing device is no such refusal.
bool RefusedBeside(DWORD error, const std::string& temp) {
  if (error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE) return true;
  return temp.size() >= MAX_PATH && (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME);
}

class Win32FileSystem : public FileSystem {
 public:
  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) {
      Status failed = LastError();
      CloseHandle(handle);
      return failed;
    }
    *file = std::make_unique<Win32ReadableFile>(handle, static_cast<std::uint64_t>(size.QuadPart));
    return Status();
  }

  Status CreateReplacement(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    // What CreateFileA could not create or truncate in place is refused here, before any byte
    // is written: a folder or a read-only file at the target.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      return ErrorStatus(ERROR_ACCESS_DENIED);
    }
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
      std::string temp = TempName(path, attempt);
      HANDLE handle = CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        *file = std::make_unique<Win32WritableFile>(path, std::move(temp), handle);
        return Status();
      }
      DWORD error = GetLastError();
      if (RefusedBeside(error, temp)) return WriteInPlace(path, file);
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return ErrorStatus(error);
    }
    return ErrorStatus(ERROR_FILE_EXISTS);
  }

 private:
  // The target itself created or truncated, for a file that may be written but not replaced
  // (a shared folder with one writable file, a path close to MAX_PATH). A write that fails
  // part-way leaves it cut short.
  static Status WriteInPlace(const std::string& path, std::unique_ptr<WritableFile>* file) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    *file = std::make_unique<Win32WritableFile>(path, std::string(), handle);
    return Status();
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace platform::win32
