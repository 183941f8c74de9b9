// Fuzzes output truncation. Inputs are short, so each is also followed by filler such
// that the cut falls inside it, at a position its first byte chooses.
#include "base/utf8.h"
#include "check.h"

namespace {

using trevok::fuzz::require;
using trevok::ingest::kMaxOutput;

void check(const std::string& in) {
  std::string out = trevok::ingest::Truncate(in);
  require(out.size() <= kMaxOutput, "at most the cap");
  require(in.size() >= out.size() && in.compare(in.size() - out.size(), out.size(), out) == 0, "a suffix");
  if (in.size() <= kMaxOutput) {
    require(out == in, "short text kept whole");
    return;
  }
  size_t dropped = kMaxOutput - out.size();
  // Everything dropped past the cut is continuation bytes, and the kept text starts
  // with something else.
  for (size_t i = in.size() - kMaxOutput; i < in.size() - out.size(); ++i) {
    require((static_cast<unsigned char>(in[i]) & 0xC0) == 0x80, "only continuation bytes dropped");
  }
  require(out.empty() || (static_cast<unsigned char>(out[0]) & 0xC0) != 0x80, "starts at a character");
  if (trevok::utf8::isValid(in)) {
    require(dropped <= 3, "at most three bytes of a valid character dropped");
    require(trevok::utf8::isValid(out), "valid stays valid");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  check(in);
  if (size > 0 && size <= kMaxOutput) {
    size_t at = data[0] % size;  // where in the input the cut lands
    std::string padded = in + std::string(kMaxOutput - size + at, 'a');
    check(padded);
  }
  return 0;
}
