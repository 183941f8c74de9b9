// Fuzzes Extract on arbitrary archive bytes, as a .tar.gz and as a .zip: no crash, and
// nothing longer than the limit comes back (small limits, so that each input is quick).
#include <string>
#include <string_view>

#include "base/error.h"
#include "check.h"
#include "update/archive.h"

using trevok::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  constexpr uint64_t limit = 4096;
  for (const char* name : {"t.tar.gz", "t.zip"}) {
    try {
      std::string exe = trevok::update::Extract(name, in, "trevok", {.executable = limit, .unpacked = 16 * limit});
      require(exe.size() <= limit, "the limit holds");
    } catch (const trevok::Error&) {
      // A refusal is an answer.
    }
  }
  return 0;
}
