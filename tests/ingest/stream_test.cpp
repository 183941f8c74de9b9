// Reports read from a stream go through a window of the input; these tests check that
// the window's edges change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "base/error.h"
#include "fixtures.h"
#include "ingest/gotest/gotest.h"
#include "ingest/ingest.h"
#include "ingest/junit/junit.h"

namespace trevok::ingest {
namespace {

using fixtures::fixture;

// Turns a report into one string so that a single EXPECT_EQ can compare two parses: each result's
// status, identifier, duration and output in order, then the errors. The window tests compare
// nothing beyond what is written here, so a new report field has to be added here before they can
// notice a difference in it.
std::string summary(const report::Report& r) {
  std::string s;
  for (const auto& x : r.Results) {
    s += x.Status + " " + x.Identifier + " " + std::to_string(x.DurationMS) + "\n" + x.Output;
  }
  for (const auto& e : r.Errors) s += "error: " + e + "\n";
  return s;
}

// The flag is the same true that the whole-input parses below pass, so a difference between the
// two summaries can come only from the reading in windows.
std::string jsonStream(const std::string& data, size_t window) {
  std::istringstream in(data);
  return summary(gotest::parseJSONStream(in, Buffer(), true, window));
}

std::string textStream(const std::string& data, size_t window) {
  std::istringstream in(data);
  return summary(gotest::parseTextStream(in, Buffer(), true, window));
}

// A run with many tests, chatty failures longer than the window and a long line.
std::string bigJSON() {
  std::string s;
  auto event = [&](const std::string& action, const std::string& test, const std::string& out) {
    s += R"({"Action":")" + action + R"(","Package":"p","Test":")" + test + "\"";
    if (!out.empty()) s += R"(,"Output":")" + out + "\"";
    s += "}\n";
  };
  for (int t = 0; t < 3000; ++t) {
    std::string name = "Test" + std::to_string(t);
    event("run", name, "");
    event("output", name, "=== RUN   " + name + "\\n");
    // Tests 0, 97, 194 and so on print 4000 lines, the others 0 to 4. An output event takes at
    // least 75 bytes, so 4000 of them exceed 300,000 bytes and overrun even the 262,144-byte
    // window.
    int lines = t % 97 == 0 ? 4000 : t % 5;
    for (int l = 0; l < lines; ++l) event("output", name, "log " + std::to_string(l) + " \\u00e9\\n");
    // Test 1500 has no log lines, since 1500 % 5 is 0; its one long line alone is larger than the
    // largest window.
    if (t == 1500) event("output", name, std::string(300000, 'x') + "\\n");
    // Multiples of 7 fail, so tests such as 0 and 679 (7 * 97) both fail and carry the 4000 lines.
    event(t % 7 == 0 ? "fail" : "pass", name, "");
  }
  return s;
}

TEST(Stream, JSONWindowEdgesChangeNothing) {
  for (const std::string& data : {fixture("go119-json.out"), fixture("go119-json-combined.out")}) {
    // The string_view selects the overload that parses from memory. Its result is the reference
    // for all windows.
    std::string whole = summary(gotest::ParseJSON(std::string_view(data), true));
    for (size_t window : {size_t{1}, size_t{7}, size_t{100}, size_t{4096}, size_t{256} << 10}) {
      SCOPED_TRACE(window);
      EXPECT_EQ(jsonStream(data, window), whole);
    }
  }
  std::string big = bigJSON();
  std::string whole = summary(gotest::ParseJSON(std::string_view(big), true));
  // The long line of 300,000 characters does not fit in either of these windows, so it has to be
  // put together from several reads.
  for (size_t window : {size_t{100}, size_t{256} << 10}) {
    SCOPED_TRACE(window);
    EXPECT_EQ(jsonStream(big, window), whole);
  }
}

TEST(Stream, TextWindowEdgesChangeNothing) {
  std::string big;
  for (int t = 0; t < 3000; ++t) {
    std::string name = "Test" + std::to_string(t);
    // This line ends in CR LF and the others in a bare LF, so an edge can also fall between the CR
    // and its LF.
    big += "=== RUN   " + name + "\r\n";
    // The 20,000 lines come to 188,890 bytes, which spans many windows of 4096 bytes.
    for (int l = 0; l < (t % 97 == 0 ? 20000 : t % 5); ++l) big += "log " + std::to_string(l) + "\n";
    big += std::string("--- ") + (t % 7 == 0 ? "FAIL" : "PASS") + ": " + name + " (0.01s)\n";
    // Holds for tests 999, 1999 and 2999, so the last package line also ends the input.
    if (t % 1000 == 999) big += "FAIL\tp" + std::to_string(t) + "\t1.0s\n";
  }
  for (const std::string& data : {fixture("go119-v.out"), fixture("go119-plain.out"), big}) {
    std::string whole = summary(gotest::ParseText(std::string_view(data), true));
    for (size_t window : {size_t{7}, size_t{100}, size_t{4096}, size_t{256} << 10}) {
      SCOPED_TRACE(window);
      EXPECT_EQ(textStream(data, window), whole);
    }
  }
}

// Every chunk edge, inside characters, escapes, attribute values and markup.
TEST(Stream, JUnitWindowEdgesChangeNothing) {
  // Puts multi-byte characters, bytes that are not valid UTF-8, an entity, CR LF and lone CR, and
  // CDATA ending in extra brackets next to each other, so that small windows cut through each of
  // them.
  std::string tricky =
      "\xEF\xBB\xBF\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE testsuites [<!-- it's --><!ENTITY e \"\xc3\xa9\">]>\r\n"
      "<testsuites><testsuite name=\"s\">\r\n"
      "<testcase name=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\" classname=\"c\xff\" time=\"1.5\">"
      "<failure message=\"a\r\nb\rc\td\">&e;&#x1F600; \x1b[1m\xed\xa0\x80\xF4\x8F\xBF\xBF"
      "<![CDATA[x]]]]>\r\n<![CDATA[y]]><!-- z -y- --></failure>"
      "<system-out>out\r\n</system-out></testcase>\r\n"
      "<testsuite><testcase name='n'><error message='m\n'/></testcase></testsuite>"
      "<testcase name=\"last\"/></testsuite></testsuites>";
  for (const std::string& data : {tricky, fixture("pytest.xml"), fixture("gtest.xml")}) {
    std::string whole = summary(junit::Parse(std::string_view(data), true));
    // Found by fuzzing: at 8 bytes a failure's start tag was reported after its content.
    for (size_t window = 1; window <= 100; window += window < 20 ? 1 : 40) {
      // The step takes the window through 1 to 20, then 60 and 100.
      SCOPED_TRACE(window);
      std::istringstream in(data);
      EXPECT_EQ(summary(junit::parseStream(in, Buffer(), true, window)), whole);
    }
  }
  // Errors name the same byte however the input is cut.
  for (const std::string& broken :
       {std::string("<testsuite>\xff\xfe\x01<testcase name=\"\xc3\xa9\xff\"></testsuite>"),
        std::string("<testsuite><testcase name=\"t\"><failure><![CDATA[a\xff]]]b\0]]></failure>"),
        std::string("<testsuite>\xe2\x82<![CDATA[x]]>\xf0<testcase name=\"t\" name=\"u\"/></testsuite>"),
        std::string("<testsuite><![CDATA[never closed\xff")}) {
    std::string first;
    // The largest window comes first because it holds the whole input at once: its error text
    // becomes the reference for the small windows.
    for (size_t window : {size_t{256} << 10, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}}) {
      SCOPED_TRACE(window);
      std::istringstream in(broken);
      try {
        junit::parseStream(in, Buffer(), true, window);
        // ADD_FAILURE does not return from the test as FAIL would, so the remaining windows are
        // still tried.
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        if (first.empty()) first = e.text();
        EXPECT_EQ(e.text(), first);
      }
    }
  }
  // The comparisons above show only that both ways of parsing agree; the exact values here show
  // what they agree on.
  auto r = junit::Parse(std::string_view(tricky), true);
  ASSERT_EQ(r.Results.size(), 3u);
  EXPECT_EQ(r.Results[0].Identifier, "c\xff.caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
  // In the message CR LF and a lone CR each become one newline, the entity from the DOCTYPE is
  // replaced by its character, the CDATA parts join the text around them, and the comment
  // disappears.
  EXPECT_EQ(r.Results[0].Output,
            "a\nb\nc\td\n\xc3\xa9\xf0\x9f\x98\x80 \x1b[1m\xed\xa0\x80\xF4\x8F\xBF\xBFx]]\ny\n"
            "--- stdout ---\nout\n");
  // The outer suite's own test cases come before those of the nested suite, although the nested
  // one stands earlier in the input. Without a classname the identifier is the bare name.
  EXPECT_EQ(r.Results[1].Identifier, "last");
  EXPECT_EQ(r.Results[2].Output, "m\n\n");
}

TEST(Stream, ParseFromAStreamMatchesParseFromMemory) {
  for (const char* file :
       {"go119-json.out", "go119-json-combined.out", "go119-v.out", "pytest.xml", "gtest.xml", "ctest.xml"}) {
    SCOPED_TRACE(file);
    std::string data = fixture(file);
    std::istringstream in(data);
    auto streamed = Parse(in, "auto", "package");
    auto whole = Parse(Buffer(data), "auto", "package");
    // The format is compared too, since detection on a stream sees the input piece by piece.
    EXPECT_EQ(streamed.Format, whole.Format);
    EXPECT_EQ(summary(streamed.Report), summary(whole.Report));
  }
}

// Detection reads on until it can tell: here past many build failure lines.
TEST(Stream, DetectionReadsAsFarAsItNeeds) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += "FAIL\texample.com/p" + std::to_string(i) + " [build failed]\n";
  // Only this last line is a JSON event. The lines before it, 188,890 bytes in all, do not settle
  // the format.
  data += R"({"Action":"pass","Package":"q","Test":"TestA"})";
  std::istringstream in(data);
  auto r = Parse(in, "auto", "package");
  EXPECT_EQ(r.Format, "go-json");
  EXPECT_EQ(r.Report.Errors.size(), 5000u);
  EXPECT_THAT(fixtures::outcomes(r.Report), ::testing::ElementsAre("passed q.TestA"));

  // A byte order mark alone, whole or cut, is an empty text report.
  for (const char* bom : {"\xEF", "\xEF\xBB", "\xEF\xBB\xBF"}) {
    std::istringstream partial(bom);
    try {
      Parse(partial, "auto", "name");
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "parse go-text: no test results found (run `go test -v` or `go test -json`)");
    }
  }
}

// Detection does not wait for the end of a long first line it can already judge.
TEST(Stream, DetectionOnALongFirstLine) {
  for (const char* head : {"compiler says no ", "FAIL\tp [build failed] "}) {
    // 17 MiB without a newline is past the 16 MiB limit. The expected error names go-text, so the
    // format was chosen before the line was refused.
    std::istringstream in(head + std::string(17 << 20, 'x'));
    try {
      Parse(in, "auto", "name");
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "parse go-text: line 1 is longer than 16 MiB");
    }
  }
}

TEST(Stream, LongLines) {
  std::string event = R"({"Action":"pass","Test":"T"})";
  // With its newline the line is exactly 16 MiB: 16,777,215 characters and one more. It must still
  // be accepted.
  std::string fits = event + std::string((16 << 20) - 1 - event.size(), ' ') + "\n";
  std::istringstream in(fits);
  EXPECT_EQ(Parse(in, "auto", "name").Report.Results.size(), 1u);
  // The second line has 16,777,216 characters and no newline, one more than the text of the line
  // that fits. A good first line does not excuse it.
  std::istringstream tooLong(event + "\n" + std::string(16 << 20, ' '));
  try {
    Parse(tooLong, "auto", "name");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "parse go-json: line 2 is longer than 16 MiB");
  }
}

// Serves some bytes, then fails like a broken pipe or disk.
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(std::string data) : data_(std::move(data)) {
    // The pointers refer to the member, not to the parameter, which has been moved from and ends
    // with the constructor.
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }

 protected:
  // Called once the given bytes are used up. The read functions of std::istream catch the
  // exception and set badbit, so the tests expect a fixed error text and not "device gone".
  int_type underflow() override { throw std::runtime_error("device gone"); }

 private:
  std::string data_;
};

TEST(Stream, ReadErrorsAreReturnedAsTheyAre) {
  std::string json = fixture("go119-json.out");
  for (const std::string& head : {json.substr(0, 100), json.substr(0, 20000), fixture("go119-v.out").substr(0, 2000),
                                  fixture("pytest.xml").substr(0, 1000), std::string()}) {
    // Each head is tried with each format, also ones it does not fit: the read error must win over
    // a parse error about the cut or foreign text.
    for (const char* format : {"auto", "go-json", "go-text", "junit"}) {
      FailingBuf buf(head);
      std::istream in(&buf);
      try {
        Parse(in, format, "package");
        FAIL() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.text(), "read report: input/output error");
      }
    }
  }
  FailingBuf buf(json.substr(0, 5000));
  std::istream in(&buf);
  EXPECT_THROW(gotest::ParseJSON(in, true), Error);
}

// A JUnit report is read as a stream and no further than a window past its root
// element: the device failing megabytes later is never reached.
TEST(Stream, JUnitIsReadOnlyAsFarAsItsRootElement) {
  // Had the parser read on through the 4 MiB of newlines, it would have reached underflow and
  // Parse would have thrown.
  FailingBuf buf(fixture("gtest.xml") + std::string(4 << 20, '\n'));
  std::istream in(&buf);
  auto r = Parse(in, "auto", "package");
  EXPECT_EQ(r.Format, "junit");
  EXPECT_EQ(r.Report.Results.size(), 7u);
}

}  // namespace
}  // namespace trevok::ingest
