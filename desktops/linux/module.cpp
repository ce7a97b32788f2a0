// The entry of libsolvane-desktops.so (module.h): the only symbol it exports.
#include "desktops/host/module.h"

namespace desktops {

std::unique_ptr<Way> Make(Kind kind) {
  switch (kind) {
    case Kind::kGnome:
      return NewGnome();
    case Kind::kCinnamon:
      return NewCinnamon();
    case Kind::kMate:
      return NewMate();
    case Kind::kXfce:
      return NewXfce();
    case Kind::kPlasma:
      return NewPlasma();
    case Kind::kSway:
      return NewSway();
    case Kind::kSwaybg:
      return NewSwaybg();
    case Kind::kXRoot:
      return NewXRoot();
  }
  return nullptr;
}

namespace {

Way* MakeForProgram(Kind kind) { return Make(kind).release(); }

constexpr Module kModule{kModuleBuild, MakeForProgram};

}  // namespace

}  // namespace desktops

extern "C" __attribute__((visibility("default"))) const desktops::Module*
solvane_desktops_module() {
  return &desktops::kModule;
}
