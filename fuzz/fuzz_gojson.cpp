// Fuzzes the go test JSON event parser. Besides the checks of every format: a buffer
// without padding (whose last lines are copied before decoding) and a stream read through
// a window of a few bytes (lines cut anywhere) read exactly like a padded buffer.
#include "check.h"
#include "ingest/gotest/gotest.h"

namespace {

using trevok::fuzz::summary;

std::string attempt(std::string_view bytes, int how) {
  try {
    if (how == 0) return summary(trevok::ingest::gotest::ParseJSON(trevok::ingest::Buffer(bytes), true));
    if (how == 1) return summary(trevok::ingest::gotest::ParseJSON(bytes, true));
    std::istringstream in{std::string(bytes)};
    size_t window = 1 + (bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 64);
    return summary(trevok::ingest::gotest::parseJSONStream(in, trevok::ingest::Buffer(), true, window));
  } catch (const trevok::Error& e) {
    return "error: " + e.text();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trevok::fuzz::parseAndCheck(data, size, "go-json");
  trevok::fuzz::detectBothWays(data, size);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string padded = attempt(bytes, 0);
  trevok::fuzz::require(padded == attempt(bytes, 1), "padded and unpadded agree");
  trevok::fuzz::require(padded == attempt(bytes, 2), "small window agrees");
  return 0;
}
