/*
 * Checks the path from raw input to finished report: Detect picks a format from the start of the
 * input, Parse runs the parser for that format or for the one it is given, and Truncate limits the
 * length of each output. The local parse() wraps a string in a stream and supplies the default
 * format and style, and errorOf() returns the error text of the same call. The last tests cover
 * the source name that belongs to a format and the rule for when a report counts as failed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/error.h"
#include "fixtures.h"
#include "ingest/ingest.h"

namespace trevok::ingest {
namespace {

using fixtures::fixture;
using fixtures::outcomes;
using ::testing::ElementsAre;

// A byte order mark and then blanks, tabs, carriage returns and line feeds are skipped. After that
// "{" means go-json, "<" means junit, and everything else, including no input at all, is go-text.
// The one exception is a run of leading build or setup failure lines, which is passed over if an
// event follows.
TEST(Detect, Formats) {
  struct Case {
    const char* name;
    std::string input;
    std::string format;
  };
  const Case cases[] = {
      {"empty", "", "go-text"},
      {"blanks only", " \t\r\n", "go-text"},
      {"event", "{\"Action\":\"run\"}", "go-json"},
      {"event after blanks", "\r\n \t{", "go-json"},
      {"XML", "<?xml version=\"1.0\"?><testsuites/>", "junit"},
      {"byte order mark then XML", "\xEF\xBB\xBF<testsuites>", "junit"},
      {"byte order mark then blanks then event", "\xEF\xBB\xBF\n {", "go-json"},
      {"text", "=== RUN   TestA\n", "go-text"},
      {"vertical tab is not skipped", "\v{", "go-text"},
      // Only the first byte counts, whatever follows.
      {"compiler output before events", "# p\n./a.go:1:1: undefined: x\n{\"Action\":\"run\"}\n", "go-text"},
      // Go before 1.24 puts its build failure lines before the events.
      {"build failure line then event", "FAIL\tp [build failed]\n{\"Action\":\"run\"}\n", "go-json"},
      {"failure lines, blank lines, event",
       "FAIL\tp [build failed]\r\n\nFAIL\tq [setup failed]\n  {\"Action\":\"run\"}\n", "go-json"},
      {"build failure line alone", "FAIL\tp [build failed]\n", "go-text"},
      {"build failure line then text", "FAIL\tp [build failed]\n=== RUN   TestA\n{\n", "go-text"},
      {"package failure line is not a build failure", "FAIL\tp\t0.1s\n{\"Action\":\"run\"}\n", "go-text"},
  };
  // A failure line decides nothing by itself: with no event directly behind the run of such lines
  // the answer stays go-text, even if a "{" turns up further down.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Detect(c.input), c.format);
  }
}

TEST(Detect, RealReports) {
  EXPECT_EQ(Detect(fixture("go119-json.out")), "go-json");  // starts with the FAIL line
  EXPECT_EQ(Detect(fixture("go119-json-late-fail.out")), "go-json");
  EXPECT_EQ(Detect(fixture("go119-json-combined.out")), "go-text");  // compiler output first
  EXPECT_EQ(Detect(fixture("go119-v.out")), "go-text");
  EXPECT_EQ(Detect(fixture("pytest.xml")), "junit");
  EXPECT_EQ(Detect(fixture("gtest.xml")), "junit");
  EXPECT_EQ(Detect(fixture("ctest.xml")), "junit");
}

// The stream exists only during this call, so the result must not depend on it afterwards.
ParseResult parse(const std::string& data, std::string_view format = "auto", std::string_view style = "package") {
  std::istringstream in(data);
  return Parse(in, format, style);
}

// Gives "no error" when parsing succeeds, which equals none of the expected messages.
std::string errorOf(const std::string& data, std::string_view format = "auto") {
  try {
    parse(data, format);
  } catch (const Error& e) {
    return e.text();
  }
  return "no error";
}

TEST(Parse, DetectsAndDispatches) {
  struct Case {
    const char* file;
    const char* format;
    size_t results;
  };
  const Case cases[] = {{"go119-json.out", "go-json", 16},
                        {"go119-v.out", "go-text", 16},
                        {"pytest.xml", "junit", 8},
                        {"gtest.xml", "junit", 7},
                        {"ctest.xml", "junit", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // An empty format means the same as "auto", and naming the format outright must lead to the
    // same result as detecting it.
    for (const char* format : {"", "auto", c.format}) {
      auto r = parse(fixture(c.file), format);
      EXPECT_EQ(r.Format, c.format);
      EXPECT_EQ(r.Report.Results.size(), c.results);
    }
  }
  // A format given explicitly wins over detection: the compiler output is skipped.
  auto r = parse(fixture("go119-json-combined.out"), "go-json");
  EXPECT_EQ(r.Format, "go-json");
  EXPECT_EQ(r.Report.Results.size(), 16u);
  // Detected as text, the same input finds only the build failure line.
  r = parse(fixture("go119-json-combined.out"));
  EXPECT_EQ(r.Format, "go-text");
  // A report with no results is accepted here because it holds a build error; input with neither
  // is refused, as the Errors test shows.
  EXPECT_TRUE(r.Report.Results.empty());
  EXPECT_THAT(r.Report.Errors, ElementsAre("example.com/demo/broken: build failed"));
}

// Only the style "name" drops the class. An empty or unknown style is not an error and behaves
// like "package".
TEST(Parse, Styles) {
  std::string data = "<testsuite><testcase classname=\"C\" name=\"t\"/></testsuite>";
  EXPECT_EQ(parse(data, "auto", "package").Report.Results[0].Identifier, "C.t");
  EXPECT_EQ(parse(data, "auto", "").Report.Results[0].Identifier, "C.t");
  EXPECT_EQ(parse(data, "auto", "anything").Report.Results[0].Identifier, "C.t");
  EXPECT_EQ(parse(data, "auto", "name").Report.Results[0].Identifier, "t");
}

// Format names are case-sensitive, so "JUnit" is unknown. An error from a parser gets the prefix
// "parse" and the format that was used, which also tells the user what detection chose; an unknown
// format has no such prefix.
TEST(Parse, Errors) {
  EXPECT_EQ(errorOf("", "tap"), "unknown format \"tap\" (use [auto go-json go-text junit])");
  EXPECT_EQ(errorOf("x", "JUnit"), "unknown format \"JUnit\" (use [auto go-json go-text junit])");
  EXPECT_EQ(errorOf(""), "parse go-text: no test results found (run `go test -v` or `go test -json`)");
  EXPECT_EQ(errorOf("", "go-json"),
            "parse go-json: no test2json events found (was the input produced by `go test -json`?)");
  EXPECT_EQ(errorOf("<report/>"), "parse junit: root element is <report>, want <testsuites> or <testsuite>");
  // The parse error keeps the parser's error as its cause.
  try {
    parse("<report/>");
  } catch (const Error& e) {
    ASSERT_NE(e.cause(), nullptr);
    // The cause carries the parser's own text, without the "parse junit: " that the outer error
    // adds.
    EXPECT_EQ(e.cause()->text(), "root element is <report>, want <testsuites> or <testsuite>");
  }
}

TEST(Parse, ReadError) {
  std::istringstream in("{}");
  // Marks the stream as broken before anything is read. The failure must be reported as a read
  // error and not as a report that is empty or malformed.
  in.setstate(std::ios::badbit);
  try {
    Parse(in, "auto", "package");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "read report: input/output error");
  }
}

// Outputs are cut to their last 65536 bytes after parsing, in every format.
TEST(Parse, TruncatesOutputs) {
  std::string big = "\xC3\xA9" + std::string(70000, 'x');  // ends well past the cut
  std::string text = "=== RUN   TestA\n" + big + "\n--- FAIL: TestA (0.00s)\n";
  auto r = parse(text);
  ASSERT_EQ(r.Report.Results.size(), 1u);
  // The output before the cut is 2 + 70000 bytes plus a line feed, 70003 in all. The last 65536 of
  // them begin among the x's, so no character is split and the size is exactly the limit.
  EXPECT_EQ(r.Report.Results[0].Output, Truncate(big + "\n"));
  EXPECT_EQ(r.Report.Results[0].Output.size(), 65536u);
  std::string xml = "<testsuite><testcase name=\"t\"><failure>" + big + "</failure></testcase></testsuite>";
  EXPECT_EQ(parse(xml).Report.Results[0].Output.size(), 65536u);
}

TEST(Truncate, KeepsTheTailOnACharacterBoundary) {
  const size_t max = 65536;
  EXPECT_EQ(Truncate(""), "");
  std::string exact(max, 'a');
  EXPECT_EQ(Truncate(exact), exact);
  // Whatever the cut lands on, the kept text starts at a character and is a suffix.
  for (const char* ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    std::string c(ch);
    for (size_t shift = 0; shift < c.size(); ++shift) {
      // The text is filled to at least 10 bytes over the limit, so a cut always happens and the
      // few leading a's are never part of what is kept.
      std::string s = std::string(shift, 'a');
      while (s.size() < max + 10) s += c;
      std::string t = Truncate(s);
      // Names the failing combination in one number: 32 is the three-byte character with a shift
      // of 2.
      SCOPED_TRACE(c.size() * 10 + shift);
      EXPECT_LE(t.size(), max);
      // At most three bytes are given up, the continuation bytes of a four-byte character. For the
      // three-byte one, 65536 is 21845 * 3 + 1, so a single leftover byte is dropped and 65535
      // remain.
      EXPECT_GE(t.size(), max - 3);
      EXPECT_EQ(s.substr(s.size() - t.size()), t);
      // Bytes of the form 10xxxxxx continue a character, so the kept text must not begin with one.
      EXPECT_NE(static_cast<unsigned char>(t[0]) & 0xC0, 0x80);
      EXPECT_EQ(t.size() % c.size(), 0u);
    }
  }
  // Invalid UTF-8 made of continuation bytes only is dropped to the end.
  EXPECT_EQ(Truncate(std::string(max + 1, '\x80')), "");
  // The search for a starting byte is not limited to three steps: it passes 65535 continuation
  // bytes to reach the "z".
  EXPECT_EQ(Truncate(std::string(max + 1, '\x80') + "z"), "z");
}

// Both Go formats share one source name, so the source does not depend on whether the run was
// recorded as text or as events.
TEST(Source, Names) {
  EXPECT_EQ(Source("go-json"), "go-test");
  EXPECT_EQ(Source("go-text"), "go-test");
  EXPECT_EQ(Source("junit"), "junit");
}

// One error is enough to fail a report even if no test failed, as when a package does not build.
// Skipped tests and an empty report do not count as failure.
TEST(Report, Failed) {
  report::Report r;
  EXPECT_FALSE(r.Failed());
  r.Results.push_back({"a", "passed", "", 0});
  r.Results.push_back({"b", "skipped", "", 0});
  EXPECT_FALSE(r.Failed());
  r.Errors.push_back("p: build failed");
  EXPECT_TRUE(r.Failed());
  // Removes the error so that the last check rests on the failed result alone.
  r.Errors.clear();
  r.Results.push_back({"c", "failed", "", 0});
  EXPECT_TRUE(r.Failed());
}

}  // namespace
}  // namespace trevok::ingest
