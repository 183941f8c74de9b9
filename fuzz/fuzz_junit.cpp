// Fuzzes the JUnit XML parser.
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trevok::fuzz::parseAndCheck(data, size, "junit");
  trevok::fuzz::detectBothWays(data, size);
  return 0;
}
