// Fuzzes the fast readers of list answers (and of the one large record answer, a test
// run's report) against the general reader: whenever a fast reader takes an answer, the
// general reader must take it too and read the same records, and the answer must be UTF-8
// (the client skips its own UTF-8 repair before the fast reader).
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "check.h"
#include "client/calls.h"
#include "client/records.h"

namespace {

using trevok::fuzz::require;

// The general reading of an answer, as the client does it; nullopt where it fails.
template <class T>
std::optional<std::string> general(const std::string& body) {
  try {
    auto doc = nlohmann::json::parse(body);
    if (!doc.is_object() || !doc.contains("data")) return std::nullopt;
    std::vector<T> out;
    if (!doc["data"].is_null()) trevok::client::readList(doc["data"], out);
    return nlohmann::ordered_json(out).dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <class T>
void check(const std::string& body) {
  std::vector<T> out;
  if (!trevok::client::readListAnswer(body, out)) {
    require(out.empty(), "a declined answer leaves the list alone");
    return;
  }
  require(trevok::utf8::isValid(body), "only UTF-8 is taken");
  auto want = general<T>(body);
  require(want.has_value(), "the general reader takes what the fast one takes");
  require(*want == nlohmann::ordered_json(out).dump(), "both read the same records");
}

// The same for the reader of a test run's answer.
void checkTestRun(const std::string& body) {
  using trevok::client::TestRunReport;
  TestRunReport kept;
  if (!trevok::client::readTestRunAnswer(body, kept)) {
    require(nlohmann::ordered_json(kept).dump() == nlohmann::ordered_json(TestRunReport{}).dump(),
            "a declined answer leaves the record alone");
    return;
  }
  require(trevok::utf8::isValid(body), "only UTF-8 is taken");
  std::optional<std::string> want;
  try {
    auto doc = nlohmann::json::parse(body);
    if (doc.is_object() && doc.contains("data")) {
      TestRunReport general;
      if (!doc["data"].is_null()) doc["data"].get_to(general);
      want = nlohmann::ordered_json(general).dump();
    }
  } catch (const std::exception&) {
  }
  require(want.has_value(), "the general reader takes what the fast one takes");
  require(*want == nlohmann::ordered_json(kept).dump(), "both read the same record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  check<trevok::client::Requirement>(body);
  check<trevok::client::ConstraintTestCase>(body);  // optional records, nested lists
  body.reserve(size + 64);                          // the same answer read in place
  check<trevok::client::Requirement>(body);
  checkTestRun(body);  // a test run's answer: counts, an optional record, outcomes
  return 0;
}
