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

// The usual answer, flat records of texts, whole numbers and words, is read in one pass
// of its own: blanks, keys out of the declared order or only starting like the expected
// one, escapes and text beyond ASCII, the limits of whole numbers. What that pass cannot
// judge goes to the other fast reading or is declined, never read differently.
TEST(ListAnswer, FlatAnswersAgree) {
  struct Case {
    std::string body;
    bool fast;
  } cases[] = {
      {"{ \"data\" : [ { \"id\" : \"a\" , \"priority\" : -3 } , null , { } ] }\n", true},
      {R"({"data":[{"idx":"a","id":"b","identifier":"X","id":null,"is_active":true,"is_active":false}]})", true},
      {R"({"data":[{"priority":-9223372036854775808,"x":-12,"y":"\u0000\u00e9\u20ac\/\b\f\n\r\t","z":null,"w":true}]})",
       true},
      {R"({"data":[{"priority":9223372036854775807,"title":"\"quoted\" \\ \u0041"}]})", true},
      {"{\"data\":[{\"title\":\"\xe2\x82\xac \\n \xf0\x9f\x98\x80\"}]}", true},
      {"{\"data\":[{\"title\":\"t\",\"\xc3\xa9\":\"key beyond ASCII\"}]}", true},
      {"{\"data\":[{\"title\":\"t\",\"\xff\":\"a key that is not UTF-8\"}]}", false},
      {"{\"data\":[{\"title\":\"cut \xc3\\n\"}]}", false},
      {"{\"data\":[{\"title\":\"bad \xff\"}]}", false},
      {"{\"data\":[{\"other\":\"overlong \xc0\xaf\"}]}", false},
      {"{\"data\":[{\"title\":\"line\nbreak\"}]}", false},
      {R"({"data":[{"priority":00}]})", false},
      {R"({"data":[{"priority":-}]})", false},
      {R"({"data":[{"priority":1e2}]})", false},
      {R"({"data":[{"priority":12345678901234567890}]})", false},
      {R"({"data":[{"is_active":truex}]})", false},
      {R"({"data":[{"id":"a"},]})", false},
      {R"({"data":[,]})", false},
      {R"({"data":[{"id":"a",}]})", false},
      {R"({"data":[{"id""a"}]})", false},
      {R"({"data":[{"id":"a"}])", false},
      {R"({"data":[{"id":"a"}]} )", true},
      {R"({"data":[{"id":"a"}]}})", false},
      {R"({"data":[{"title":"\u00"}]})", false},
      {R"({"data":[{"title":"\u00zz"}]})", false},
      {R"({"data":[{"title":"open)", false},
  };
  for (const auto& c : cases) expectAgrees<Requirement>(c.body, c.fast);
}

// Whether a list is empty is told from the first bytes only where nothing can contradict it;
// anything else is unknown, and the list is read before anything else is asked for.
TEST(ListAnswer, EmptinessAtAGlanceOrUnknown) {
  struct Case {
    std::string body;
    std::optional<bool> empty;
  } cases[] = {
      {"", true},
      {" \r\n", true},
      {R"({"data":[]})", true},
      {" {\n \"data\" :\t[ \n ] }", true},
      {R"({"data":null})", true},
      {R"({"data":[{"id":"x"}]})", false},
      {R"({"data":[null]})", false},
      {R"({"data":[)", std::nullopt},  // cut short
      {R"({"meta":{},"data":[]})", std::nullopt},
      {R"({"Data":[]})", std::nullopt},
      {R"({"data":{}})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(listAnswerEmpty(c.body), c.empty) << c.body;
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

// The answer to a test run: read whole, or with its outcomes handed on one by one; either
// way it agrees with the general reader or is declined; the outcomes handed on are numbered
// from 0, and a 0 starts them over (a declined answer whose fault lies after good outcomes
// has handed those on; so has a quick reading that leaves the answer to a slower one).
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
      // Blanks, escapes, nulls, unknown keys and duplicates in the head and the outcomes.
      {"{ \"data\" : {\n \"campaign\":{\"id\":\"c1\",\"name\":\"A\"}, \"campaign\" : {\"name\":\"B\"},"
       "\"recorded\":true,\"note\":\"x\",\"count\":3,\"summary\":{\"x\":1},\"summary\":{\"b\":null,\"a\":-4},"
       "\"results\":[ {\"test_identifier\":\"a\\\"b\\u00e9 caf\xc3\xa9\",\"reported\":-1,\"outcome\":\"unchanged\","
       "\"outcome\":null,\"defect\":\"\"}\t, null ,{\"status\":\"passed\"}] , \"environment\":null } }\n",
       true},
      {R"j({"data":{"campaign":{"id":"c1"},"campaign":null,"environment":"linux","environment":null}})j", true},
      // Outcomes handed on, then something only the slower reading takes: read again.
      {R"j({"data":{"results":[{"test_identifier":"a"},{"test_identifier":"b"}]},"meta":{"n":[1.5]}})j", true},
      {R"j({"data":{"results":[{"test_identifier":"a"},{"test_identifier":"b","extra":{}}],"recorded":true}})j", true},
      {R"j({"data":{"recorded":1}})j", false},
      {R"j({"data":{"summary":{"a":1.5}}})j", false},
      {R"j({"data":{"campaign":[]}})j", false},
      {R"j({"data":{"results":[{"test_identifier":"a"},{"test_identifier":"\ud800"}]}})j", false},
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
    // Read whole or while it arrives, in pieces of a few sizes; outcomes kept or handed on.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{64}}) {
      for (bool handOn : {false, true}) {
        std::vector<TestRunOutcome> handed;
        bool numbered = true;
        std::function<void(size_t, TestRunOutcome &&)> each;
        if (handOn) {
          each = [&](size_t i, TestRunOutcome&& o) {
            if (i == 0) handed.clear();  // read again from the first
            numbered = numbered && i == handed.size();
            // Copied, not taken: the reader's record must come clean for each outcome
            // whatever its receiver does with it.
            handed.push_back(o);
          };
        }
        TestRunReport got;
        bool took = false;
        if (piece == 0) {
          took = readTestRunAnswer(c.body, got, each);
        } else {
          TestRunAnswerReader reader(each);
          for (size_t n = piece; n < c.body.size(); n += piece) reader.feed(std::string_view(c.body).substr(0, n));
          took = reader.finish(c.body, got);
        }
        const std::string how = " (pieces of " + std::to_string(piece) + (handOn ? ", handed on)" : ")");
        EXPECT_EQ(took, c.fast) << c.body << how;
        EXPECT_TRUE(numbered) << c.body << how;
        if (!c.fast) continue;
        EXPECT_TRUE(got.Results.empty() || !handOn) << c.body << how;
        if (handOn) got.Results = std::move(handed);
        EXPECT_EQ(nlohmann::ordered_json(got).dump(), want) << c.body << how;
      }
    }
  }
}

// Read while it arrives, the answer's outcomes are handed on as soon as each has come whole,
// wherever the pieces end, and never handed on twice.
TEST(TestRunAnswer, OutcomesAreHandedOnAsTheyArrive) {
  const std::string body =
      R"j({"data":{"recorded":true,"summary":{"unchanged":3},"results":[{"test_identifier":"a","reported":12},)j"
      R"j({"test_identifier":"b\"c","status":"passed"},null],"environment":"linux",)j"
      R"j("note":"longer than any of the outcomes before it, so that a piece is taken again"}})j";
  // Where each outcome is whole: at the comma after it, or after the list's end.
  const size_t ends[] = {body.find("},{") + 1, body.find("},null") + 1, body.find("],") + 1};
  for (size_t cut = 1; cut < body.size(); ++cut) {
    std::vector<std::string> handed;
    int starts = 0;
    TestRunAnswerReader reader([&](size_t i, TestRunOutcome&& o) {
      if (i == 0) ++starts;
      handed.push_back(o.TestIdentifier + "/" + std::to_string(o.Reported));
    });
    reader.feed(std::string_view(body).substr(0, cut));
    size_t whole = 0;
    for (size_t end : ends) whole += cut > end ? 1 : 0;
    EXPECT_EQ(handed.size(), whole) << cut;
    // Given more than it had left over, it reads on: a piece ending in the middle of a step
    // does not turn the reading away from the rest.
    if (cut < ends[2]) {
      reader.feed(body);
      EXPECT_EQ(handed.size(), 3U) << cut;
    }
    TestRunReport got;
    ASSERT_TRUE(reader.finish(body, got)) << cut;
    EXPECT_EQ(starts, 1) << cut;
    EXPECT_EQ(handed, (std::vector<std::string>{"a/12", "b\"c/0", "/0"})) << cut;
    EXPECT_EQ(got.Environment, "linux");
    EXPECT_EQ(got.Summary.at("unchanged"), 3);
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
