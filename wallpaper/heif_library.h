// The functions of libheif that the HEIF and AVIF reader calls, loaded at the first HEIF or AVIF
// picture, so that the program starts without libheif and its decoders for every other format.
// The Linux program loads the system's libheif by its SONAME (wallpaper/CMakeLists.txt takes it
// from the library the build finds), which brings libde265, dav1d and the encoders it links; the
// Windows program loads libheif.dll (and with it libde265.dll) from its own folder, so that a
// user may replace those LGPL libraries with builds of their own. The declarations of libheif's
// headers give each field its type, so a function of another signature does not compile.
#pragma once

#include <libheif/heif.h>

#include <string>

namespace wallpaper {

struct HeifLibrary {
  decltype(&heif_context_alloc) context_alloc;
  decltype(&heif_context_free) context_free;
  decltype(&heif_context_set_maximum_image_size_limit) context_set_maximum_image_size_limit;
  decltype(&heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy;
  decltype(&heif_context_get_primary_image_handle) context_get_primary_image_handle;
  decltype(&heif_image_handle_release) image_handle_release;
  decltype(&heif_image_handle_get_width) image_handle_get_width;
  decltype(&heif_image_handle_get_height) image_handle_get_height;
  decltype(&heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel;
  decltype(&heif_image_handle_is_premultiplied_alpha) image_handle_is_premultiplied_alpha;
  decltype(&heif_decoding_options_alloc) decoding_options_alloc;
  decltype(&heif_decoding_options_free) decoding_options_free;
  decltype(&heif_decode_image) decode_image;
  decltype(&heif_image_release) image_release;
  decltype(&heif_image_get_width) image_get_width;
  decltype(&heif_image_get_height) image_get_height;
  decltype(&heif_image_get_plane_readonly) image_get_plane_readonly;
  decltype(&heif_image_handle_get_list_of_metadata_block_IDs)
      image_handle_get_list_of_metadata_block_IDs;
  decltype(&heif_image_handle_get_metadata_size) image_handle_get_metadata_size;
  decltype(&heif_image_handle_get_metadata) image_handle_get_metadata;
};

// The library, or nullptr with why in *reason (a system without libheif, the Windows program
// without libheif.dll beside it, or a library that lacks a function). Tried once a run.
const HeifLibrary* GetHeifLibrary(std::string* reason);

}  // namespace wallpaper
