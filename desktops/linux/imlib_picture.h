// A picture loaded whole by Imlib2, for the ways that draw or compose it themselves (the bare X
// root, Plasma's tiles, the laid-out pictures of COSMIC and LXQt).
#pragma once

#include <string>
#include <vector>

// X11 defines macros such as None, Status and Bool: include this after every other header.
#include <Imlib2.h>

namespace desktops {

// The picture file at path loaded by Imlib2 into an image of the current context, its rows the
// right way up (Imlib2 1.10 takes every BMP for bottom-up); nullptr where Imlib2 cannot load
// it. The caller frees it.
Imlib_Image LoadImlibPicture(const std::string& path);

// An Imlib2 context of its own, current while it lives, and the images made in it, all given up
// at the end.
class ImlibImages {
 public:
  ImlibImages() : context_(imlib_context_new()) { imlib_context_push(context_); }
  ~ImlibImages() {
    for (Imlib_Image image : images_) {
      imlib_context_set_image(image);
      imlib_free_image_and_decache();
    }
    imlib_context_pop();
    imlib_context_free(context_);
  }
  ImlibImages(const ImlibImages&) = delete;
  ImlibImages& operator=(const ImlibImages&) = delete;
  // image, freed at the end (nullptr kept as it is).
  Imlib_Image Keep(Imlib_Image image) {
    if (image != nullptr) images_.push_back(image);
    return image;
  }

 private:
  Imlib_Context context_;
  std::vector<Imlib_Image> images_;
};

}  // namespace desktops
