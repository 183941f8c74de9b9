/*
 * Feeds recorded `go test` text and short hand-written transcripts to gotest::ParseText and checks
 * the report it returns: results in order, error lines, and the output credited to a failed test.
 * Most tests go through parseText, then compare the flattened outcomes or pick one result with
 * find. The fixture runs cover whole transcripts, while the tables isolate single line forms.
 * Input with nothing recognisable, or with an overlong line, must throw an Error whose exact text
 * is compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/error.h"
#include "fixtures.h"
#include "ingest/gotest/gotest.h"
#include "output/output.h"

namespace trevok::ingest {
namespace {

using fixtures::find;
using fixtures::fixture;
using fixtures::outcomes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// With packageStyle true a result in a block closed by package p is named "p.TestA"; with false it
// stays "TestA".
report::Report parseText(const std::string& data, bool packageStyle = true) {
  return gotest::ParseText(std::string_view(data), packageStyle);
}

// go test -v from Go 1.19 over the fixture module, standard error included.
TEST(ParseText, RealGoTestRun) {
  auto r = parseText(fixture("go119-v.out"));
  const std::string c = "example.com/demo/calc.";
  // Subtests are told by their slash paths; a parent's result line comes before theirs.
  EXPECT_THAT(
      outcomes(r),
      ElementsAre("passed " + c + "TestAdd", "failed " + c + "TestSub", "skipped " + c + "TestSkipped",
                  "failed " + c + "TestNested", "failed " + c + "TestNested/level1",
                  "passed " + c + "TestNested/level1/ok", "failed " + c + "TestNested/level1/bad_case",
                  "passed " + c + "TestNested/other", "failed " + c + "TestParallel", "passed " + c + "TestParallel/c",
                  "failed " + c + "TestParallel/b", "passed " + c + "TestParallel/a",
                  "passed example.com/demo/mainfail.TestOne", "passed example.com/demo/panics.TestBefore",
                  "failed example.com/demo/panics.TestPanic", "passed example.com/demo/slow.TestQuick"));
  // The package mainfail is an error although its TestOne passed, because no failed test accounts
  // for the package failure. The packages calc and panics have failed tests and so add no error.
  EXPECT_THAT(r.Errors,
              ElementsAre("example.com/demo/broken: build failed", "example.com/demo/mainfail: failed outside any test",
                          "example.com/demo/slow: failed outside any test"));
  // The bytes that are not UTF-8 are carried as they are.
  EXPECT_EQ(find(r, c + "TestSub")->Output,
            "    calc_test.go:16: before the check\n"
            "    calc_test.go:18: Sub(5, 3) = 8, want 2\n"
            "    calc_test.go:20: after the failure\n"
            "printed to stdout\n"
            "bytes \xff\xfe not UTF-8\n");
  // Lines of the parallel subtests interleave in the transcript, so this fails if a line is
  // credited to whichever test started last instead of the one currently named.
  EXPECT_EQ(find(r, c + "TestParallel/b")->Output,
            "    calc_test.go:46: running b\n    calc_test.go:48: parallel b failed\n");
  EXPECT_EQ(find(r, c + "TestNested/level1/bad_case")->Output, "    calc_test.go:33: deep failure\n");
  // The failure text of a subtest stays with the subtest and is not copied to its parent.
  EXPECT_EQ(find(r, c + "TestNested")->Output, "");
  // The panic is printed after the result line and belongs to the failed test.
  const auto* panic = find(r, "example.com/demo/panics.TestPanic");
  // Output joins two stretches here: the log line printed before the result line, then the panic
  // text printed after it. The prefix check fixes that order.
  EXPECT_THAT(panic->Output, ::testing::StartsWith("    panics_test.go:8: about to index\npanic: "));
  EXPECT_THAT(panic->Output, HasSubstr("\nexample.com/demo/panics.Index(...)\n"));
  // TestQuick passed before its package failed, so text that follows must not be attached to it.
  EXPECT_EQ(find(r, "example.com/demo/slow.TestQuick")->Output, "");
}

// The JSON writer shows the carried bytes as U+FFFD.
TEST(ParseText, InvalidUTF8IsWrittenAsReplacementInJSON) {
  // The parser keeps the raw bytes \xff\xfe, and replacement happens only in ToJSON, one U+FFFD
  // for each of the two bytes.
  auto r = parseText(fixture("go119-v.out"));
  std::string json = output::ToJSON(output::Json(find(r, "example.com/demo/calc.TestSub")->Output));
  EXPECT_THAT(json, HasSubstr("bytes \uFFFD\uFFFD not UTF-8"));
}

// Without -v only failures are listed, each followed by its indented log lines.
TEST(ParseText, RealNonVerboseRun) {
  auto r = parseText(fixture("go119-plain.out"));
  const std::string c = "example.com/demo/calc.";
  EXPECT_THAT(outcomes(r),
              ElementsAre("failed " + c + "TestSub", "failed " + c + "TestNested", "failed " + c + "TestNested/level1",
                          "failed " + c + "TestNested/level1/bad_case", "failed " + c + "TestParallel",
                          "failed " + c + "TestParallel/b"));
  // Unlike in the verbose run, the lines the test printed to stdout are not expected here: with no
  // run line to name a current test, only the lines after the result line are credited to it.
  EXPECT_EQ(find(r, c + "TestSub")->Output,
            "    calc_test.go:16: before the check\n"
            "    calc_test.go:18: Sub(5, 3) = 8, want 2\n"
            "    calc_test.go:20: after the failure\n");
  EXPECT_EQ(find(r, c + "TestNested")->Output, "");
  // Indentation is kept as read: this subtest sits two levels deep, so its log line has 12 spaces
  // here against 4 in the verbose run.
  EXPECT_EQ(find(r, c + "TestNested/level1/bad_case")->Output, "            calc_test.go:33: deep failure\n");
  EXPECT_THAT(r.Errors, ElementsAre("example.com/demo/mainfail: failed outside any test"));
}

TEST(ParseText, Cases) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> outcomes;
    std::vector<std::string> errors;
    // Passed tests keep no output, so text wrongly kept for one shows up as extra characters here.
    std::string output;  // of all results together
  };
  // A result gets its package only when the closing package line arrives: in "packages are
  // separate blocks" the first TestA becomes p.TestA at "FAIL\tp" and the second q.TestA at "ok
  // \tq". Lines after a failed result still belong to it until a run line or another result; lines
  // after a passed one are dropped. A block closed by "[build failed]" keeps its result but loses
  // the log. In "carriage returns", "log\r\r\n" gives "log\n", so more than one trailing \r is
  // stripped.
  const Case cases[] = {
      {"no package line keeps bare names",
       "=== RUN   TestA\nlog\n--- FAIL: TestA (0.00s)\n=== RUN   TestB\n--- PASS: TestB (0.00s)\n",
       {"failed TestA", "passed TestB"},
       {},
       "log\n"},
      {"build failure attaches no output",
       "=== RUN   TestA\nlog\n--- FAIL: TestA (0.01s)\nFAIL\tp [build failed]\n",
       {"failed p.TestA"},
       {"p: build failed"},
       ""},
      {"setup failure", "FAIL\tp [setup failed]\n", {}, {"p: setup failed"}, ""},
      {"package failure after passing tests",
       "=== RUN   TestA\n--- PASS: TestA (0.00s)\nPASS\nFAIL\tp\t0.01s\n",
       {"passed p.TestA"},
       {"p: failed outside any test"},
       ""},
      {"package failure with a failed test",
       "=== RUN   TestA\n--- FAIL: TestA (0.00s)\nFAIL\nFAIL\tp\t0.01s\n",
       {"failed p.TestA"},
       {},
       ""},
      {"packages are separate blocks",
       "=== RUN   TestA\nin p\n--- FAIL: TestA (0.00s)\nFAIL\tp\t0.1s\n"
       "=== RUN   TestA\nin q\n--- PASS: TestA (0.00s)\nok  \tq\t0.1s\n"
       "?   \tr\t[no test files]\n",
       {"failed p.TestA", "passed q.TestA"},
       {},
       "in p\n"},
      {"lines after a failed result line",
       "--- FAIL: TestA (0.00s)\n    a_test.go:3: boom\n--- PASS: TestB (0.00s)\n    ignored\n"
       "ok  \tp\t0.1s\n",
       {"failed p.TestA", "passed p.TestB"},
       {},
       "    a_test.go:3: boom\n"},
      {"PASS and FAIL lines are not output",
       "=== RUN   TestA\nPASS\nFAIL\n FAIL\n--- FAIL: TestA (0.00s)\n",
       {"failed TestA"},
       {},
       " FAIL\n"},
      {"PAUSE keeps the current test",
       "=== RUN   TestA\n=== PAUSE TestB\nfor A\n--- FAIL: TestA (0.00s)\n",
       {"failed TestA"},
       {},
       "for A\n"},
      {"CONT and NAME switch the current test",
       "=== RUN   TestA\n=== RUN   TestB\n=== CONT  TestA\nfor A\n=== NAME  TestB\nfor B\n"
       "--- FAIL: TestB (0.00s)\n--- PASS: TestA (0.00s)\n",
       {"failed TestB", "passed TestA"},
       {},
       "for B\n"},
      {"run line clears the last failed result",
       "--- FAIL: TestA (0.00s)\nafter A\n=== RUN   TestB\n--- PASS: TestB (0.00s)\nlost\n",
       {"failed TestA", "passed TestB"},
       {},
       "after A\n"},
      {"carriage returns",
       "=== RUN   TestA\r\nlog\r\r\n--- FAIL: TestA (0.50s)\r\nFAIL\tp\t0.1s\r",
       {"failed p.TestA"},
       {},
       "log\n"},
      {"byte order mark", "\xEF\xBB\xBF=== RUN   TestA\nlog\n--- FAIL: TestA (0.00s)\n", {"failed TestA"}, {}, "log\n"},
      {"last line without line feed", "=== RUN   TestA\nlog\n--- FAIL: TestA (0.00s)", {"failed TestA"}, {}, "log\n"},
      // A rerun (-count=2) that fails gets its own run's output, not the passing run's.
      {"rerun",
       "=== RUN   TestA\nfirst\n--- PASS: TestA (0.00s)\n=== RUN   TestA\nsecond\n"
       "--- FAIL: TestA (0.00s)\n",
       {"passed TestA", "failed TestA"},
       {},
       "second\n"},
      {"not result lines",
       "=== RUN   TestA\n--- FAIL: TestB(0.00s)\n--- FAIL: TestB (s)\n---  FAIL: TestB (1s)\n"
       "--- FAIL:TestB (1s)\n--- FAIL: TestA (1.5s)\n",
       {"failed TestA"},
       {},
       "--- FAIL: TestB(0.00s)\n--- FAIL: TestB (s)\n---  FAIL: TestB (1s)\n--- FAIL:TestB (1s)\n"},
      {"not package lines",
       "=== RUN   TestA\nok\nFAIL\t\nokay p\nFAILED p\n--- FAIL: TestA (1s)\n",
       {"failed TestA"},
       {},
       "ok\nFAIL\t\nokay p\nFAILED p\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseText(c.input);
    EXPECT_EQ(outcomes(r), c.outcomes);
    EXPECT_EQ(r.Errors, c.errors);
    std::string output;
    for (const auto& x : r.Results) output += x.Output;
    EXPECT_EQ(output, c.output);
  }
}

// A number that cannot be read, such as "1.2.3" or ".", still makes a result, with duration 0,
// whereas "(s)" with no digit or dot is not a result line at all. "0.0297" is 29.7 ms and is cut
// to 29, and a huge value saturates at INT64_MAX instead of overflowing.
TEST(ParseText, Durations) {
  struct Case {
    const char* seconds;
    int64_t ms;
  };
  // 2.01 * 1000 is just below 2010 in binary floating point and is truncated.
  const Case cases[] = {{"2.01", 2009}, {"0.00", 0},  {"0.0297", 29}, {"1.", 1000},
                        {".5", 500},    {"1.2.3", 0}, {".", 0},       {"99999999999999999999999", INT64_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    auto r = parseText(std::string("--- PASS: TestA (") + c.seconds + "s)\n");
    // ASSERT stops the test here, since indexing an empty Results would be undefined behaviour.
    ASSERT_EQ(r.Results.size(), 1u);
    EXPECT_EQ(r.Results[0].DurationMS, c.ms);
  }
}

// The package line is present, so the missing "p." prefix comes from the style flag and not from a
// lack of package information.
TEST(ParseText, NameStyle) {
  auto r = parseText("--- FAIL: TestA/sub (0.00s)\nFAIL\tp\t0.1s\n", false);
  EXPECT_THAT(outcomes(r), ElementsAre("failed TestA/sub"));
}

TEST(ParseText, NothingFound) {
  // Bare "PASS" and "ok" name no package and so do not count as results, and a test2json event is
  // not accepted as text.
  for (const char* input : {"", "\n", "compiler says no\n", "PASS\n", "ok\n", R"({"Action":"pass","Test":"T"})"}) {
    SCOPED_TRACE(input);
    try {
      parseText(input);
      // Reached only when parseText did not throw; FAIL() records the failure and returns from the
      // whole test, so later inputs are not tried.
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "no test results found (run `go test -v` or `go test -json`)");
    }
  }
  // A run line alone or a package error is enough.
  EXPECT_TRUE(parseText("=== RUN   TestA\n").Results.empty());
  EXPECT_THAT(parseText("FAIL\tp [build failed]\n").Errors, ElementsAre("p: build failed"));
}

TEST(ParseText, LineLength) {
  std::string head = "=== RUN   TestA\n";
  // The second line is 16777215 characters plus its line feed, exactly 16 MiB, which is the
  // longest accepted. Output keeps the line feed, hence the full 16 << 20 in the size check.
  std::string fits = head + std::string((16 << 20) - 1, 'x') + "\n--- FAIL: TestA (0.00s)\n";
  EXPECT_EQ(parseText(fits).Results.at(0).Output.size(), size_t{16} << 20);
  std::string tooLong = head + std::string(16 << 20, 'x');
  try {
    parseText(tooLong);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "line 2 is longer than 16 MiB");
  }
}

}  // namespace
}  // namespace trevok::ingest
