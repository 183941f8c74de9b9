// Fuzzes the go test -v text parser, also through a window of a few bytes.
#include "check.h"
#include "ingest/gotest/gotest.h"

namespace {

std::string attempt(std::string_view bytes, bool stream) {
  try {
    if (!stream) return trevok::fuzz::summary(trevok::ingest::gotest::ParseText(bytes, true));
    std::istringstream in{std::string(bytes)};
    // The first byte picks a window of 1 to 64 bytes, so the same input replays with the same
    // cuts: 'A' (65) gives 2, and an empty input gives 1.
    size_t window = 1 + (bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 64);
    return trevok::fuzz::summary(trevok::ingest::gotest::parseTextStream(in, trevok::ingest::Buffer(), true, window));
  } catch (const trevok::Error& e) {
    // The message becomes part of the compared text, so both ways must fail alike, not merely both
    // fail.
    return "error: " + e.text();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trevok::fuzz::parseAndCheck(data, size, "go-text");
  trevok::fuzz::detectBothWays(data, size);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  trevok::fuzz::require(attempt(bytes, false) == attempt(bytes, true), "small window agrees");
  return 0;
}
