// Fuzzes the SHA256SUMS reader: whatever the list, a digest found is 64 characters in
// lower case, and only for a name the list holds.
#include <string>
#include <string_view>

#include "check.h"
#include "update/feed.h"

using trevok::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The name asked for comes first, up to a NUL byte; the list follows.
  size_t nul = in.find('\0');
  if (nul == std::string_view::npos) return 0;
  std::string_view name = in.substr(0, nul);
  std::string_view sums = in.substr(nul + 1);
  std::string digest = trevok::update::lookupSum(sums, name);
  if (digest.empty()) return 0;
  require(digest.size() == 64, "64 characters");
  for (char c : digest) require(!(c >= 'A' && c <= 'Z'), "lower case");
  require(sums.find(name) != std::string_view::npos, "the name is listed");
  return 0;
}
