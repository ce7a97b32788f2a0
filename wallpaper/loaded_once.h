// A library's table of functions, filled at its first use and kept for the run.
#pragma once

#include <string>

namespace wallpaper {

// The table Load fills, or nullptr with Load's reason in *reason. Load runs once a run, from
// whichever thread asks first: a library that was missing stays missing, and is not looked
// for again at each picture that needs it.
template <typename Library, bool (*Load)(Library&, std::string&)>
const Library* LoadedOnce(std::string* reason) {
  static std::string why;
  static const Library* const library = [] {
    static Library loaded;
    return Load(loaded, why) ? &loaded : nullptr;
  }();
  if (library == nullptr) *reason = why;
  return library;
}

}  // namespace wallpaper
