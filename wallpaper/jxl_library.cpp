#include "wallpaper/jxl_library.h"

#include <cstdint>
#include <type_traits>

#include "platform/platform.h"
#include "wallpaper/loaded_once.h"

namespace wallpaper {

namespace {

// Each function of libjxl by its name: the field's, and the function's after "JxlDecoder".
// clang-format off
#define SOLVANE_JXL_FUNCTIONS(F) \
  F(create, Create) \
  F(destroy, Destroy) \
  F(subscribe_events, SubscribeEvents) \
  F(set_input, SetInput) \
  F(close_input, CloseInput) \
  F(process_input, ProcessInput) \
  F(get_basic_info, GetBasicInfo) \
  F(image_out_buffer_size, ImageOutBufferSize) \
  F(set_image_out_buffer, SetImageOutBuffer)
// clang-format on

#if defined(_WIN32) || defined(SOLVANE_LINKED_PICTURE_LIBRARIES)

// Linked: the Windows program's static libjxl, and the program that tells the Debian package
// which libraries the Linux one loads.
bool Load(JxlLibrary& library, std::string&) {
#define SOLVANE_LINK(field, name) library.field = &JxlDecoder##name;
  SOLVANE_JXL_FUNCTIONS(SOLVANE_LINK)
#undef SOLVANE_LINK
  library.disable_targets = &hwy::DisableTargets;
  return true;
}

#else

// highway's function has C++'s name of "void hwy::DisableTargets(long)", which holds only while
// its declaration is that one.
constexpr const char* kDisableTargets = "_ZN3hwy14DisableTargetsEl";
static_assert(std::is_same_v<decltype(&hwy::DisableTargets), void (*)(std::int64_t)> &&
              std::is_same_v<std::int64_t, long>);

// The library whole, or the first function missing. libjxl first, which loads the libhwy it
// runs on, so that the choice of code is made in that one.
bool Load(JxlLibrary& library, std::string& reason) {
#define SOLVANE_LOAD(field, name)                                                        \
  library.field = reinterpret_cast<decltype(library.field)>(                             \
      platform::SystemLibraryFunction(SOLVANE_JXL_SONAME, "JxlDecoder" #name, &reason)); \
  if (library.field == nullptr) return false;
  SOLVANE_JXL_FUNCTIONS(SOLVANE_LOAD)
#undef SOLVANE_LOAD
  library.disable_targets = reinterpret_cast<decltype(library.disable_targets)>(
      platform::SystemLibraryFunction(SOLVANE_HWY_SONAME, kDisableTargets, &reason));
  return library.disable_targets != nullptr;
}

#endif

}  // namespace

const JxlLibrary* GetJxlLibrary(std::string* reason) {
  return LoadedOnce<JxlLibrary, Load>(reason);
}

}  // namespace wallpaper
