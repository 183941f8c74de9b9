// Fuzzes the release version grammar and its order: Compare is a total order whatever
// the texts, and Valid agrees with it.
#include <string>
#include <string_view>

#include "check.h"
#include "update/version.h"

using trevok::fuzz::require;
using trevok::update::Compare;
using trevok::update::Valid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Three texts: split at the first two NUL bytes.
  size_t a = in.find('\0');
  std::string_view x = in.substr(0, a);
  std::string_view rest = a == std::string_view::npos ? std::string_view{} : in.substr(a + 1);
  size_t b = rest.find('\0');
  std::string_view y = rest.substr(0, b);
  std::string_view z = b == std::string_view::npos ? std::string_view{} : rest.substr(b + 1);

  int xy = Compare(x, y), yx = Compare(y, x);
  require(xy >= -1 && xy <= 1, "result in -1..1");
  require(xy == -yx, "antisymmetric");
  require(Compare(x, x) == 0, "reflexive");
  int yz = Compare(y, z), xz = Compare(x, z);
  if (xy <= 0 && yz <= 0) require(xz <= 0, "transitive");
  if (Valid(x)) {
    require(x.size() >= 6 && x[0] == 'v', "a version starts with v");
    if (x.find('+') == std::string_view::npos) {
      require(Compare(std::string(x) + "+build.1", x) == 0, "the build part never counts");
    }
  }
  return 0;
}
