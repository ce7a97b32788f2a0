#include "wallpaper/heif_library.h"

#include "platform/platform.h"
#include "wallpaper/loaded_once.h"

namespace wallpaper {

namespace {

// Each function by its name: the field and the function share it after "heif_".
// clang-format off
#define SOLVANE_HEIF_FUNCTIONS(F) \
  F(context_alloc) \
  F(context_free) \
  F(context_set_maximum_image_size_limit) \
  F(context_read_from_memory_without_copy) \
  F(context_get_primary_image_handle) \
  F(image_handle_release) \
  F(image_handle_get_width) \
  F(image_handle_get_height) \
  F(image_handle_has_alpha_channel) \
  F(image_handle_is_premultiplied_alpha) \
  F(decoding_options_alloc) \
  F(decoding_options_free) \
  F(decode_image) \
  F(image_release) \
  F(image_get_width) \
  F(image_get_height) \
  F(image_get_plane_readonly) \
  F(image_handle_get_list_of_metadata_block_IDs) \
  F(image_handle_get_metadata_size) \
  F(image_handle_get_metadata)
// clang-format on

#ifdef SOLVANE_LINKED_PICTURE_LIBRARIES

// Linked instead (the program that tells the Debian package which libraries it loads).
bool Load(HeifLibrary& library, std::string&) {
#define SOLVANE_LINK(name) library.name = &heif_##name;
  SOLVANE_HEIF_FUNCTIONS(SOLVANE_LINK)
#undef SOLVANE_LINK
  return true;
}

#else

platform::LibraryFunction Function(const char* name, std::string& reason) {
#ifdef _WIN32
  return platform::ProgramLibraryFunction("libheif.dll", name, &reason);
#else
  return platform::SystemLibraryFunction(SOLVANE_HEIF_SONAME, name, &reason);
#endif
}

// The library whole, or the first function missing.
bool Load(HeifLibrary& library, std::string& reason) {
#define SOLVANE_LOAD(name)                                                                  \
  library.name = reinterpret_cast<decltype(library.name)>(Function("heif_" #name, reason)); \
  if (library.name == nullptr) return false;
  SOLVANE_HEIF_FUNCTIONS(SOLVANE_LOAD)
#undef SOLVANE_LOAD
  return true;
}

#endif

}  // namespace

const HeifLibrary* GetHeifLibrary(std::string* reason) {
  return LoadedOnce<HeifLibrary, Load>(reason);
}

}  // namespace wallpaper
