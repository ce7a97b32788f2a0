#include "app/run.h"

int main() {
  // Arguments mean nothing to the program.
  return app::ProgramMain(platform::Default());
}
