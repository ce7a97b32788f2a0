// Desktops not reached yet: they never answer, so the next way that applies is tried.
#include "platform/posix/desktops/desktops.h"

namespace platform::posix::desktops {

namespace {

class Silent : public Way {
 public:
  bool Record(const std::string&, bool) override { return false; }
  bool Show(const std::string&, bool) override { return false; }
};

}  // namespace

std::unique_ptr<Way> NewGnome() { return std::make_unique<Silent>(); }
std::unique_ptr<Way> NewCinnamon() { return std::make_unique<Silent>(); }
std::unique_ptr<Way> NewMate() { return std::make_unique<Silent>(); }
std::unique_ptr<Way> NewXfce() { return std::make_unique<Silent>(); }
std::unique_ptr<Way> NewPlasma() { return std::make_unique<Silent>(); }
std::unique_ptr<Way> NewSway() { return std::make_unique<Silent>(); }

}  // namespace platform::posix::desktops
