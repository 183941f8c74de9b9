// The fast reading of list answers must never disagree with the general reading: for
// each answer it either declines (false) or gives exactly what the general reader gives.
#include <gtest/gtest.h>

#include "base/error.h"
#include "client/calls.h"
#include "client/records.h"

namespace trevok::client {
namespace {

// What the general reader makes of an answer: the list, or the error text.
template <class T>
std::string general(const std::string& body) {
  try {
    auto doc = nlohmann::json::parse(body);
    if (!doc.is_object() || !doc.contains("data")) return "error: no envelope";
    std::vector<T> out;
    if (!doc["data"].is_null()) readList(doc["data"], out);
    nlohmann::ordered_json j = out;
    return j.dump();
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

// The fast reading of the same answer, with and without spare room after the body.
template <class T>
void expectAgrees(const std::string& body, bool wantFast) {
  for (bool padded : {false, true}) {
    std::string text = body;
    if (padded) {
      text.reserve(body.size() + 64);
    } else {
      text.shrink_to_fit();
    }
    std::vector<T> out;
    bool fast = readListAnswer(text, out);
    EXPECT_EQ(fast, wantFast) << body;
    if (fast) {
      nlohmann::ordered_json j = out;
      EXPECT_EQ(j.dump(), general<T>(body)) << body;
    } else {
      EXPECT_TRUE(out.empty()) << "declined but wrote: " << body;
    }
  }
}

TEST(ListAnswer, FastReadingAgreesWithTheGeneralReadingOrDeclines) {
  struct Case {
    std::string body;
    bool fast;
  } cases[] = {
      {R"({"data":[]})", true},
      {R"({"data":null})", true},
      {R"({"data":[{"id":"r1","identifier":"FR-1","title":"Balance \"ledger\"\n","priority":3,"is_active":true,)"
       R"("documents":[{"id":"d1","identifier":"DOC-1","title":"Spec"}]},null,{"id":"r2"}]})",
       true},
      // Unknown keys of every shape are passed over but still read.
      {R"({"meta":{"next":null,"n":[1,2.5e3,true,"x\u00e9"]},"data":[{"id":"r1","extra":{"a":[{}]},"more":-0.5}]})",
       true},
      // Duplicated keys: the last one wins, data included.
      {R"({"data":[{"id":"a","id":"b","title":"t","title":null}]})", true},
      {R"({"data":[{"id":"a"}],"data":[{"id":"b"},{"id":"c"}]})", true},
      {R"({"data":[{"id":"a"}],"data":null})", true},
      // An escaped key is the same key.
      {R"({"d\u0061ta":[{"\u0069d":"x","ti\tle":"not the title"}]})", true},
      {"{\"data\":[{\"title\":\"caf\xc3\xa9 \\u263a \\\\ \\/\"}]}", true},
      // Whatever the general reader refuses or reads as another type: declined.
      {R"({"data":[{"priority":1.0}]})", false},
      {R"({"data":[{"priority":"3"}]})", false},
      {R"({"data":[{"priority":9223372036854775808}]})", false},
      {R"({"data":[{"is_active":1}]})", false},
      {R"({"data":[{"id":5}]})", false},
      {R"({"data":[{"documents":{}}]})", false},
      {R"({"data":[7]})", false},
      {R"({"data":{}})", false},
      {R"({"items":[]})", false},
      {R"([{"data":[]}])", false},
      {R"({"data":[]} x)", false},
      {R"({"data":[]}{})", false},
      {R"({"data":[],"meta":tru})", false},
      {R"({"data":[],"meta":[1 2]})", false},
      {R"({"data":[],"meta":{"a":1,}})", false},
      {R"({"data":[],"meta":01})", false},
      {R"({"data":[{"x":nul}]})", false},
      {R"({"data":[{"x":"\q"}]})", false},
      {R"({"data":[{"title":"\ud800"}]})", false},
      {R"({"data":[{"id":"a"})", false},
      // Brackets that balance only in number, after a text the records keep or pass over.
      {R"({"data":[{"id":"a":"c"},"s":1}]})", false},
      {R"({"data":[{"x":"a":"c"},"s":1}]})", false},
      {"{\"data\":[{\"title\":\"tab\there\"}]}", false},
  };
  for (const auto& c : cases) expectAgrees<Requirement>(c.body, c.fast);
}

// Optional records and lists inside records: a duplicate key wins whole, null leaves the
// zero value, null items keep their place.
TEST(ListAnswer, OptionalRecordsAndNestedListsAgree) {
  struct Case {
    std::string body;
    bool fast;
  } cases[] = {
      {R"({"data":[{"latest_result":{"campaign_id":"c"},"latest_result":{"status":"passed"}}]})", true},
      {R"({"data":[{"id":"t1","latest_result":{"campaign_id":"c","status":"failed"},"via":[{"id":"k","name":"n"}]},)"
       R"({"latest_result":null,"via":[null]},{"via":[]},{"via":null}]})",
       true},
      {R"({"data":[{"via":[{"id":"k"}],"via":[{"name":"n"},{"id":"j"}]}]})", true},
      {R"({"data":[{"latest_result":[]}]})", false},
      {R"({"data":[{"latest_result":{"status":3}}]})", false},
      {R"({"data":[{"via":{"id":"k"}}]})", false},
      {R"({"data":[{"via":["k"]}]})", false},
  };
  for (const auto& c : cases) expectAgrees<ConstraintTestCase>(c.body, c.fast);
}

}  // namespace
}  // namespace trevok::client
