// The text of a registry file as regedit exports it and regedit and Wine import it:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Control Panel\Desktop]
//   "Wallpaper"="C:\\pics\\a \"b\".bmp"
//
// A file is kept line by line: changing one value rewrites only that value's line and leaves
// every other byte as it was. Only text that can be read back without doubt is accepted, so a
// file this code did not understand is never rewritten with less than it held.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats::regtext {

// The type numbers of values that have a form of their own; "hex(N):" writes any other N.
inline constexpr std::uint32_t kTypeText = 1;    // "text" and str(1)
inline constexpr std::uint32_t kTypeBinary = 3;  // hex:
inline constexpr std::uint32_t kTypeDword = 4;   // dword:, little-endian

struct Value {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

class RegFile {
 public:
  // nullopt when text is no registry file (another header, binary bytes) or holds a line
  // that is neither blank, a comment, a key, a value nor a continued hex value, or a key
  // deletion that importing cannot carry out (a root, an unknown root, an empty key name).
  static std::optional<RegFile> Parse(std::string_view text);
  // The store of a new profile: the header and an empty "Control Panel\Desktop" key.
  static RegFile Fresh();

  // Importing applies the lines in order: a key line creates the key and its parents, a
  // deletion line ("[-HKEY_CURRENT_USER\A]") removes the key with its sub-keys and all their
  // values, and a later key line creates it again, empty. What counts for a key is therefore
  // only what follows the last deletion of it or of one of its parents.
  //
  // Whether the key exists under HKEY_CURRENT_USER: named by a key line itself or by one of
  // its sub-keys after its last deletion. sub_key "" is the root itself, which always exists.
  // Names are compared without regard to ASCII case.
  bool HasKey(std::string_view sub_key) const;
  // The value as importing the file would leave it (the last line naming it after the key's
  // last deletion wins).
  std::optional<Value> Find(std::string_view sub_key, std::string_view name) const;
  // Sets the value in an existing key: the line that names it now is replaced, or a new line
  // goes at the end of the key's first block after its last deletion (a block is made at the
  // end of the file when there is none). false when the key does not exist or the name cannot
  // be written on one line (a line break or NUL in it).
  bool Set(std::string_view sub_key, std::string_view name, std::uint32_t type,
           std::span<const std::uint8_t> data);

  std::string Text() const;

 private:
  enum class Kind { kHeader, kOther, kKey, kDeletedKey, kValue };
  struct Entry {
    Kind kind = Kind::kOther;
    std::string raw;  // the entry's bytes, line endings included
    // kKey, kDeletedKey: the path below HKEY_CURRENT_USER, or nullopt for a key of another
    // root (or a deletion that names no key, which importing skips).
    // kValue: the value's name, unescaped.
    std::optional<std::string> name;
    std::optional<Value> value;  // kValue: its data; nullopt for a deletion ("name"=-)
  };

  // The entry of a key line ("[HKEY_...]", "[-HKEY_...]"), or nullopt when it is none.
  static std::optional<Entry> ParseKeyLine(std::string_view trimmed, std::string_view raw);
  // The entry of the value line lines[i], together with the continuation lines of hex data
  // (i then names the last of them), or nullopt when it cannot be read back.
  static std::optional<Entry> ParseValueLines(const std::vector<std::string_view>& lines,
                                              std::size_t& i);

  // The first entry after the last deletion of the key or of one of its parents (0 when
  // there is none): the entries before it count for nothing in the key.
  std::size_t Since(std::string_view sub_key) const;
  // The entry of the value that importing the file would keep (the last one naming it), or
  // entries_.size().
  std::size_t FindEntry(std::string_view sub_key, std::string_view name) const;
  // Gives entry i a line ending when it has none (the last line of a file).
  void EndLine(std::size_t i);

  std::vector<Entry> entries_;
  std::string eol_ = "\r\n";  // for new lines: the header line's ending
};

// "name"=value as it is written into a file (without a line ending); hex data is wrapped
// onto continuation lines with eol.
std::string FormatEntry(std::string_view name, std::uint32_t type,
                        std::span<const std::uint8_t> data, std::string_view eol);

}  // namespace formats::regtext
