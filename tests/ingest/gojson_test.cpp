#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "fixtures.h"
#include "ingest/gotest/gotest.h"

namespace trevok::ingest {
namespace {

using fixtures::find;
using fixtures::fixture;
using fixtures::outcomes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

report::Report parseJSON(const std::string& data, bool packageStyle = true) {
  return gotest::ParseJSON(std::string_view(data), packageStyle);
}

// go test -json from Go 1.19 over the fixture module (tests/data/ingest/generate.sh).
TEST(ParseJSON, RealGoTestRun) {
  auto r = parseJSON(fixture("go119-json.out"));
  const std::string c = "example.com/demo/calc.";
  EXPECT_THAT(
      outcomes(r),
      ElementsAre("passed " + c + "TestAdd", "failed " + c + "TestSub", "skipped " + c + "TestSkipped",
                  "passed " + c + "TestNested/level1/ok", "failed " + c + "TestNested/level1/bad_case",
                  "failed " + c + "TestNested/level1", "passed " + c + "TestNested/other", "failed " + c + "TestNested",
                  "passed " + c + "TestParallel/c", "failed " + c + "TestParallel/b", "passed " + c + "TestParallel/a",
                  "failed " + c + "TestParallel", "passed example.com/demo/mainfail.TestOne",
                  "passed example.com/demo/panics.TestBefore", "failed example.com/demo/panics.TestPanic",
                  "passed example.com/demo/slow.TestQuick"));
  // The broken package's plain FAIL line comes first in the stream. The TestMain that
  // exits 1 after its tests pass, and the test killed by -timeout (which never gets a
  // "fail" event of its own), each leave a passing package that failed.
  EXPECT_THAT(r.Errors,
              ElementsAre("example.com/demo/broken: build failed", "example.com/demo/mainfail: failed outside any test",
                          "example.com/demo/slow: failed outside any test"));
  EXPECT_TRUE(r.Failed());

  // Log lines keep their line feeds; frame lines are left out; test2json had already
  // replaced the invalid bytes the test printed.
  EXPECT_EQ(find(r, c + "TestSub")->Output,
            "    calc_test.go:16: before the check\n"
            "    calc_test.go:18: Sub(5, 3) = 8, want 2\n"
            "    calc_test.go:20: after the failure\n"
            "printed to stdout\n"
            "bytes \uFFFD\uFFFD not UTF-8\n");
  EXPECT_EQ(find(r, c + "TestNested/level1/bad_case")->Output, "    calc_test.go:33: deep failure\n");
  // Parallel subtests interleave; each keeps its own lines.
  EXPECT_EQ(find(r, c + "TestParallel/b")->Output,
            "    calc_test.go:46: running b\n    calc_test.go:48: parallel b failed\n");
  // A parent's output holds only its frames: nothing remains.
  EXPECT_EQ(find(r, c + "TestNested")->Output, "");
  // Passed tests keep no output.
  EXPECT_EQ(find(r, c + "TestAdd")->Output, "");
  const auto* panic = find(r, "example.com/demo/panics.TestPanic");
  EXPECT_THAT(panic->Output, ::testing::StartsWith("    panics_test.go:8: about to index\npanic: "));
  EXPECT_THAT(panic->Output, HasSubstr("example.com/demo/panics.Index(...)\n"));
}

TEST(ParseJSON, NameStyleUsesTheBareTestPath) {
  auto r = parseJSON(fixture("go119-json.out"), false);
  EXPECT_EQ(r.Results.at(4).Identifier, "TestNested/level1/bad_case");
  EXPECT_EQ(r.Results.at(0).Identifier, "TestAdd");
}

// Go before 1.24 writes a package that does not build as a plain line; here it comes
// after the other packages' events (go test -p 1 with the package named last).
TEST(ParseJSON, PlainBuildFailureLineAfterEvents) {
  auto r = parseJSON(fixture("go119-json-late-fail.out"));
  EXPECT_THAT(r.Errors, ElementsAre("example.com/demo/mainfail: failed outside any test",
                                    "example.com/demo/broken: build failed"));
  EXPECT_EQ(r.Results.size(), 13u);
}

// With 2>&1 the compiler output comes first; read as go-json explicitly, the compiler's
// lines are skipped and nothing else is lost.
TEST(ParseJSON, CompilerOutputBeforeEventsIsSkipped) {
  auto combined = parseJSON(fixture("go119-json-combined.out"));
  auto plain = parseJSON(fixture("go119-json.out"));
  EXPECT_EQ(outcomes(combined), outcomes(plain));
  EXPECT_EQ(combined.Errors, plain.Errors);
}

TEST(ParseJSON, PackageFailures) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"output then package fail",
       R"({"Action":"output","Package":"p","Output":"panic in init\n"})"
       "\n"
       R"({"Action":"fail","Package":"p","Elapsed":0.1})",
       {"p: failed outside any test"}},
      {"build failure with compiler output",
       R"({"ImportPath":"p [p.test]","Action":"build-output","Output":"# p\n"})"
       "\n"
       R"({"ImportPath":"p [p.test]","Action":"build-output","Output":"./a.go:3:1: undefined: x\n\n"})"
       "\n"
       R"({"ImportPath":"p [p.test]","Action":"build-fail"})"
       "\n"
       R"({"Action":"fail","Package":"p","FailedBuild":"p [p.test]"})",
       {"p: build failed\n# p\n./a.go:3:1: undefined: x"}},
      {"build failure without output",
       R"({"Action":"fail","Package":"p","FailedBuild":"p [p.test]"})",
       {"p: build failed"}},
      {"failing test explains the package failure",
       R"({"Action":"fail","Package":"p","Test":"TestA"})"
       "\n"
       R"({"Action":"fail","Package":"p"})",
       {}},
      {"passing tests do not explain it",
       R"({"Action":"pass","Package":"p","Test":"TestA"})"
       "\n"
       R"({"Action":"fail","Package":"p"})",
       {"p: failed outside any test"}},
      {"another package's failure does not explain it",
       R"({"Action":"fail","Package":"q","Test":"TestA"})"
       "\n"
       R"({"Action":"pass","Package":"p","Test":"TestA"})"
       "\n"
       R"({"Action":"fail","Package":"p"})",
       {"p: failed outside any test"}},
      {"plain setup failure line, once per package",
       "FAIL\tp [setup failed]\n"
       "FAIL\tp [setup failed]\n"
       R"({"Action":"pass","Package":"q","Test":"TestA"})"
       "\n"
       R"({"Action":"fail","Package":"p"})",
       {"p: setup failed"}},
      {"other plain lines are skipped",
       "FAIL\tp\t0.1s\nok  \tq\t0.1s\n"
       R"({"Action":"pass","Package":"q","Test":"TestA"})",
       {}},
      {"package pass and skip add nothing",
       R"({"Action":"pass","Package":"p"})"
       "\n"
       R"({"Action":"skip","Package":"q"})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseJSON(c.input).Errors, c.errors);
  }
}

// Only plain failure lines and no event: the build failure is the report, not a parse
// error.
TEST(ParseJSON, OnlyPlainFailureLines) {
  auto r = parseJSON("FAIL\texample.com/x [build failed]\n");
  EXPECT_THAT(r.Errors, ElementsAre("example.com/x: build failed"));
  EXPECT_TRUE(r.Results.empty());
}

TEST(ParseJSON, NoEventIsAnError) {
  for (const char* input : {"", "\n\n", "# p\n./a.go:1: nope\n", "{not json}\n", "{\"Action\":1}"}) {
    SCOPED_TRACE(input);
    try {
      parseJSON(input);
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "no test2json events found (was the input produced by `go test -json`?)");
    }
  }
}

// An event with no result still counts as an event: the report is just empty.
TEST(ParseJSON, EventsWithoutResultsGiveAnEmptyReport) {
  auto r = parseJSON(R"({"Action":"start","Package":"p"})");
  EXPECT_TRUE(r.Results.empty());
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_FALSE(r.Failed());
}

TEST(ParseJSON, EventDecoding) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> outcomes;
    std::string output;  // of all results together
    int64_t ms;          // of the first result
  };
  const Case cases[] = {
      {"keys without regard to case",
       R"({"ACTION":"output","package":"p","tEsT":"T","OUTPUT":"log\n"})"
       "\n"
       R"({"action":"fail","PACKAGE":"p","test":"T","elapsed":0.0297})",
       {"failed p.T"},
       "log\n",
       29},
      {"duration truncated toward zero",
       R"({"Action":"pass","Package":"p","Test":"T","Elapsed":2.01})",
       {"passed p.T"},
       "",
       2009},
      {"absurd durations saturate",
       R"({"Action":"pass","Package":"p","Test":"T","Elapsed":1e300})",
       {"passed p.T"},
       "",
       INT64_MAX},
      {"negative duration", R"({"Action":"pass","Package":"p","Test":"T","Elapsed":-1.5})", {"passed p.T"}, "", -1500},
      {"null fields are empty", R"({"Action":"skip","Package":null,"Test":"T","Elapsed":null})", {"skipped T"}, "", 0},
      {"unknown keys and nested values ignored",
       R"({"Time":"2024-01-01T00:00:00Z","Extra":{"a":[1,{"b":null}]},"Action":"pass","Test":"T"})",
       {"passed T"},
       "",
       0},
      {"escapes decoded",
       R"({"Action":"output","Test":"T","Output":"\u003cx\u003e \"q\" \t\u00e9\n"})"
       "\n"
       R"({"Action":"fail","Test":"T"})",
       {"failed T"},
       "<x> \"q\" \t\u00e9\n",
       0},
      {"surrounding white space and CRLF",
       "  \t{\"Action\":\"output\",\"Test\":\"T\",\"Output\":\"a\\n\"}  \r\n"
       "\r\n"
       "{\"Action\":\"fail\",\"Test\":\"T\"}\r\n",
       {"failed T"},
       "a\n",
       0},
      {"undecodable lines skipped",
       R"({"Action":"output","Test":"T","Output":"kept\n"})"
       "\n"
       R"({"Action":"output","Test":"T","Output":"trailing\n"} junk)"
       "\n"
       R"({"Action":"output","Test":"T","Output":5})"
       "\n"
       R"({"Action":"output","Test":"T","Output":"unterminated)"
       "\n"
       R"({"Action":"fail","Test":"T"})",
       {"failed T"},
       "kept\n",
       0},
      // Brackets that balance only in number, or a bad value where nothing is read.
      {"malformed lines skipped wherever the fault is",
       R"({"Action":"fail","Test":"A":"x"},"y":1})"
       "\n"
       R"({"Action":"fail","Test":"B","Time":"t":1})"
       "\n"
       R"({"Action":"fail","Test":"C","Extra":[1 2]})"
       "\n"
       R"({"Action":"fail","Test":"D","Output":null:1})"
       "\n"
       R"({"Action":"fail","Test":"E","Extra":tru})"
       "\n"
       R"({"Action":"pass","Test":"F"})",
       {"passed F"},
       "",
       0},
      {"frame lines and frame output type left out",
       R"({"Action":"output","Test":"T","Output":"=== RUN   T\n"})"
       "\n"
       R"({"Action":"output","Test":"T","Output":"=== NAME  T\n"})"
       "\n"
       R"({"Action":"output","Test":"T","Output":"   --- FAIL: T (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Test":"T","Output":"custom\n","OutputType":"frame"})"
       "\n"
       R"({"Action":"output","Test":"T","Output":"--- not a frame\n"})"
       "\n"
       R"({"Action":"fail","Test":"T"})",
       {"failed T"},
       "--- not a frame\n",
       0},
      {"output of one test in two packages kept apart",
       R"({"Action":"output","Package":"a","Test":"T","Output":"from a\n"})"
       "\n"
       R"({"Action":"output","Package":"b","Test":"T","Output":"from b\n"})"
       "\n"
       R"({"Action":"fail","Package":"b","Test":"T"})"
       "\n"
       R"({"Action":"pass","Package":"a","Test":"T"})",
       {"failed b.T", "passed a.T"},
       "from b\n",
       0},
      {"a rerun starts with an empty buffer",
       R"({"Action":"output","Test":"T","Output":"first run\n"})"
       "\n"
       R"({"Action":"pass","Test":"T"})"
       "\n"
       R"({"Action":"output","Test":"T","Output":"second run\n"})"
       "\n"
       R"({"Action":"fail","Test":"T"})",
       {"passed T", "failed T"},
       "second run\n",
       0},
      {"byte order mark before the first event",
       "\xEF\xBB\xBF{\"Action\":\"skip\",\"Test\":\"T\"}",
       {"skipped T"},
       "",
       0},
      // Found by fuzzing: an output event without Output passed a null pointer to memchr.
      {"output event without output",
       R"({"Action":"output","Test":"T"})"
       "\n"
       R"({"Action":"output","Test":"T","Output":null})"
       "\n"
       R"({"Action":"output","Test":"T","Output":""})"
       "\n"
       R"({"Action":"fail","Test":"T"})",
       {"failed T"},
       "",
       0},
      {"other actions ignored",
       R"({"Action":"run","Test":"T"})"
       "\n"
       R"({"Action":"pause","Test":"T"})"
       "\n"
       R"({"Action":"cont","Test":"T"})"
       "\n"
       R"({"Action":"bench","Test":"T"})",
       {},
       "",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseJSON(c.input);
    EXPECT_EQ(outcomes(r), c.outcomes);
    std::string output;
    for (const auto& x : r.Results) output += x.Output;
    EXPECT_EQ(output, c.output);
    if (!r.Results.empty()) {
      EXPECT_EQ(r.Results[0].DurationMS, c.ms);
    }
  }
}

// Raw invalid UTF-8 inside a line: the event is still read (the bad bytes become U+FFFD as
// Go's decoder makes them) instead of silently losing a failure.
TEST(ParseJSON, InvalidUTF8InALine) {
  std::string input =
      "{\"Action\":\"output\",\"Test\":\"T\\u0000\xc3\",\"Output\":\"bad \xff\xfe\\u0000x\\n\"}\n"
      "{\"Action\":\"fail\",\"Test\":\"T\\u0000\xc3\"}\n";
  auto r = parseJSON(input);
  ASSERT_EQ(r.Results.size(), 1u);
  EXPECT_EQ(r.Results[0].Status, "failed");
  EXPECT_EQ(r.Results[0].Identifier, std::string("T\0\uFFFD", 5));
  EXPECT_EQ(r.Results[0].Output, std::string("bad \uFFFD\uFFFD\0x\n", 13));
}

// An escaped surrogate that is not half of a pair is read as U+FFFD, as Go's decoder reads
// it: the event is kept, not dropped with the failure it reports.
TEST(ParseJSON, LoneSurrogateEscapes) {
  struct Case {
    const char* name;
    std::string escaped;  // as written in the JSON text
    std::string decoded;
  };
  const Case cases[] = {
      {"high alone at the end", R"(T\ud800)", "T\uFFFD"},
      {"low alone", R"(T\udc00x)", "T\uFFFDx"},
      {"high then a plain character", R"(T\uD800\u0041)", "T\uFFFDA"},
      {"high then high then low", R"(\ud800\ud83d\ude00)", "\uFFFD\U0001F600"},
      {"low then high", R"(\udc00\ud800)", "\uFFFD\uFFFD"},
      {"a pair stays one character", R"(\ud83d\ude00)", "\U0001F600"},
      {"an escaped backslash is no escape", R"(\\ud800)", "\\ud800"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = R"({"Action":"output","Test":")" + c.escaped + R"(","Output":"log )" + c.escaped + R"(\n"})" +
                        "\n" + R"({"Action":"fail","Test":")" + c.escaped + R"(","Elapsed":1})" + "\n";
    auto r = parseJSON(input);
    ASSERT_EQ(r.Results.size(), 1u);
    EXPECT_EQ(r.Results[0].Identifier, c.decoded);
    EXPECT_EQ(r.Results[0].Status, "failed");
    EXPECT_EQ(r.Results[0].Output, "log " + c.decoded + "\n");
  }
}

TEST(ParseJSON, LineLength) {
  std::string event = R"({"Action":"pass","Test":"T"})";
  // The longest line a 16 MiB line buffer holds, then one byte more.
  std::string fits = event + std::string((16 << 20) - 1 - event.size(), ' ') + "\n";
  EXPECT_EQ(parseJSON(fits).Results.size(), 1u);
  std::string tooLong = event + "\n" + std::string(16 << 20, ' ') + "\n";
  try {
    parseJSON(tooLong);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "line 2 is longer than 16 MiB");
  }
}

// The stream interface reads the same as the buffer one.
TEST(ParseJSON, FromStream) {
  std::istringstream in(fixture("go119-json.out"));
  EXPECT_EQ(outcomes(gotest::ParseJSON(in, true)), outcomes(parseJSON(fixture("go119-json.out"))));
}

}  // namespace
}  // namespace trevok::ingest
