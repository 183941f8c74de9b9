// Fuzzes the go test JSON event parser, and checks that a buffer without padding (whose
// last lines are copied before decoding) reads exactly like a padded one.
#include "check.h"
#include "ingest/gotest/gotest.h"

namespace {

std::string summary(const trevok::ingest::report::Report& r) {
  std::string s;
  for (const auto& x : r.Results) s += x.Identifier + '\0' + x.Status + '\0' + x.Output + '\0' + std::to_string(x.DurationMS) + '\n';
  for (const auto& e : r.Errors) s += e + '\n';
  return s;
}

std::string attempt(std::string_view bytes, bool padded) {
  try {
    auto r = padded ? trevok::ingest::gotest::ParseJSON(trevok::ingest::Buffer(bytes), true)
                    : trevok::ingest::gotest::ParseJSON(bytes, true);
    return summary(r);
  } catch (const trevok::Error& e) {
    return "error: " + e.text();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trevok::fuzz::parseAndCheck(data, size, "go-json");
  // An exact-size copy on the heap, so that reading past its end is caught.
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  trevok::fuzz::require(attempt(bytes, true) == attempt(bytes, false), "padded and unpadded agree");
  return 0;
}
