// The fast reading of list answers (and of the answer to a test run) must never disagree
// with the general reading: for each answer it either declines (false) or gives exactly what
// the general reader gives.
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

// Texts are taken where they lie when they hold no escape, found by reading ahead in wide
// steps: an escape or the closing quote at every place around those steps is still seen.
TEST(ListAnswer, TextsOfEveryLengthAroundTheScanWidthAgree) {
  for (size_t n = 0; n <= 50; ++n) {
    const std::string plain(n, 'a');
    expectAgrees<Requirement>(R"({"data":[{"title":")" + plain + R"(","id":"x"}]})", true);
    for (size_t at : {size_t{0}, n / 2, n}) {
      std::string escaped = plain;
      escaped.insert(at, R"(\\\")");  // an escaped backslash, then an escaped quote
      expectAgrees<Requirement>(R"({"data":[{"title":")" + escaped + R"(","id":"x"}]})", true);
      std::string key = plain;
      key.insert(at, "\\u0041");
      expectAgrees<Requirement>(R"({"data":[{")" + key + R"(":"v","id":"x"}]})", true);
    }
  }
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

// The answer to a test run agrees with the general reader or is declined.
TEST(TestRunAnswer, AgreesWithTheGeneralReadingOrDeclines) {
  struct Case {
    std::string body;
    bool fast;
  } cases[] = {
      {R"j({"data":{"recorded":true,"dry_run":false,"campaign":{"id":"c1","name":"Beta"},"environment":"linux",)j"
       R"j("summary":{"updated":2,"unchanged":null,"defects_created":1},"results":[{"test_identifier":"a.TestX",)j"
       R"j("reported":1,"status":"failed","outcome":"updated","previous_status":"pending","defect":"created"},)j"
       R"j(null,{"test_identifier":"a.TestY","extra":[{"k":"\u00e9"}],"outcome":"unknown_test_case"}]}})j",
       true},
      {R"j({"data":{"results":[{"test_identifier":"x"}],"campaign":null,"summary":{"a":1,"a":2}}})j", true},
      {R"j({"data":null})j", true},
      {R"j({"data":{"results":null}})j", true},
      // A fault after good outcomes: a type, a duplicate list, a second envelope, a number
      // beyond the integers, trailing text.
      {R"j({"data":{"results":[{"test_identifier":"a"},{"reported":"1"}]}})j", false},
      {R"j({"data":{"results":[{"test_identifier":"a"}],"results":[]}})j", false},
      {R"j({"data":{"results":[{"test_identifier":"a"}]},"data":null})j", false},
      {R"j({"data":{"results":[{"test_identifier":"a"}],"summary":{"n":18446744073709551615}}})j", false},
      {R"j({"data":{"results":[{"test_identifier":"a"}]}} x)j", false},
      {R"j({"data":{"results":[{"test_identifier":"a"},[]]}})j", false},
      {R"j({"data":[]})j", false},
  };
  for (const auto& c : cases) {
    std::string want;
    try {
      auto doc = nlohmann::json::parse(c.body);
      TestRunReport general;
      if (!doc["data"].is_null()) doc["data"].get_to(general);
      want = nlohmann::ordered_json(general).dump();
    } catch (const std::exception& e) {
      want = std::string("error: ") + e.what();
    }
    TestRunReport kept;
    EXPECT_EQ(readTestRunAnswer(c.body, kept), c.fast) << c.body;
    if (!c.fast) continue;
    EXPECT_EQ(nlohmann::ordered_json(kept).dump(), want) << c.body;
  }
}

// The body of a test run is written as text, the same text as its JSON form: escapes,
// characters beyond ASCII, bytes that are not UTF-8, the omitted keys.
TEST(TestRunBody, IsTheTextOfTheRecordsJSONForm) {
  TestRun run{.Source = "go-test+junit",
              .CampaignID = "c1",
              .Environment = "linux \"amd64\"",
              .Revision = "abc",
              .Branch = "feature/\xc3\xa9t\xc3\xa9",
              .DryRun = true,
              .Results = {{"pkg.TestA", "passed", "", 0},
                          {"pkg.TestB/\xe2\x86\x92", "failed", "line 1\n\tgot \x01 \\ \"q\"\nbad \xff\xfe end\n", 2009},
                          {"", "skipped", "", -3}}};
  EXPECT_EQ(encodeTestRun(run),
            nlohmann::ordered_json(run).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  EXPECT_EQ(encodeTestRun(TestRun{.Source = "go-test"}), R"j({"source":"go-test","results":[]})j");
}

}  // namespace
}  // namespace trevok::client
