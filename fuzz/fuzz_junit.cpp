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
  // The stream is read in chunks: where their edges fall changes nothing.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t window = size == 0 ? 1 : 1 + data[size - 1] % 13;
  std::istringstream whole(bytes), pieces(bytes);
  std::string a = junitSummary(whole, size_t{256} << 10), b = junitSummary(pieces, window);
  // Where expat reports a syntax error (and which) can depend on how its input is cut, for
  // faults before the root element: both must fail then, whatever they say.
  static const std::string syntax = "error: XML syntax error";
  bool bothSyntax = a.rfind(syntax, 0) == 0 && b.rfind(syntax, 0) == 0;
  trevok::fuzz::require(a == b || bothSyntax, "chunk edges change nothing");
  return 0;
}
