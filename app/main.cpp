#include "app/run.h"

int main() {
  // Arguments mean nothing to the program. The OS seam and the running desktop meet here only.
  return app::ProgramMain(platform::Default(), desktops::Default());
}
