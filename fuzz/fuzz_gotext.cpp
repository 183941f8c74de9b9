// Fuzzes the go test -v text parser.
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trevok::fuzz::parseAndCheck(data, size, "go-text");
  return 0;
}
