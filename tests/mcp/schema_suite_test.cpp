// The validator against the official JSON-Schema test suite (Debian package
// json-schema-test-suite), for every group whose schema keeps to the supported keywords.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "mcp/jsonschema.h"

namespace trevok::mcp {
namespace {

const char* kSuite = "/usr/share/json-schema-test-suite/tests/draft7/";

TEST(SchemaSuite, SupportedKeywordsAgreeWithTheOfficialCases) {
  if (!std::filesystem::exists(kSuite)) {
    // scripts/install-deps.sh installs it: in CI its absence is a failure, not a skip.
    if (const char* ci = std::getenv("CI"); ci && *ci) FAIL() << "json-schema-test-suite is not installed";
    GTEST_SKIP() << "json-schema-test-suite is not installed";
  }
  int checked = 0;
  for (const char* file : {"type", "properties", "required", "additionalProperties", "items", "enum"}) {
    std::ifstream in(std::string(kSuite) + file + ".json");
    Json groups = Json::parse(in);
    for (const auto& group : groups) {
      try {
        CheckSchema(group["schema"]);
      } catch (const Error&) {
        continue;  // uses a keyword outside the subset
      }
      for (const auto& c : group["tests"]) {
        bool valid = !Validate(group["schema"], c["data"]);
        EXPECT_EQ(valid, c["valid"].get<bool>()) << file << ": " << group["description"] << ": " << c["description"];
        ++checked;
      }
    }
  }
  // The subset covers most of these files; a validator that refused every schema would
  // check nothing.
  EXPECT_GT(checked, 80);
}

}  // namespace
}  // namespace trevok::mcp
