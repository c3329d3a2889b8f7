// Checks the version an installed or built tervane reports: the macros of
// quarn/tervane/version.h agree with each other and with the version the
// test expects (the project's), and the loaded library reports the same.
// Exits 0 when all agree; prints the difference otherwise.

#include <cstring>
#include <iostream>
#include <string>

#include "quarn/tervane/version.h"

#ifndef EXPECTED_VERSION
#error "build with -DEXPECTED_VERSION=\"MAJOR.MINOR.PATCH\""
#endif

int main() {
  const std::string from_numbers = std::to_string(TERVANE_VERSION_MAJOR) + "." +
                                   std::to_string(TERVANE_VERSION_MINOR) + "." +
                                   std::to_string(TERVANE_VERSION_PATCH);
  const char* loaded = quarn::Tervane::Version();
  std::cout << "headers " << TERVANE_VERSION << ", library "
            << (loaded == nullptr ? "(null)" : loaded) << ", expected "
            << EXPECTED_VERSION << "\n";
  if (from_numbers != TERVANE_VERSION ||
      std::strcmp(TERVANE_VERSION, EXPECTED_VERSION) != 0 ||
      loaded == nullptr || std::strcmp(loaded, TERVANE_VERSION) != 0) {
    return 1;
  }
  return 0;
}
