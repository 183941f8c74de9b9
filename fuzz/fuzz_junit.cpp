// Fuzzes the JUnit XML parser.
#include "check.h"
#include "ingest/junit/junit.h"

namespace {

std::string junitSummary(std::istream& in, size_t window) {
  try {
    return trevok::fuzz::summary(trevok::ingest::junit::parseStream(in, trevok::ingest::Buffer(), true, window));
  } catch (const trevok::Error& e) {
    return "error: " + e.text();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trevok::fuzz::parseAndCheck(data, size, "junit");
  trevok::fuzz::detectBothWays(data, size);
  // The stream is read in chunks: where their edges fall changes nothing, error offsets
  // included.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t window = size == 0 ? 1 : 1 + data[size - 1] % 13;
  std::istringstream whole(bytes), pieces(bytes);
  trevok::fuzz::require(junitSummary(whole, size_t{256} << 10) == junitSummary(pieces, window),
                        "chunk edges change nothing");
  return 0;
}
