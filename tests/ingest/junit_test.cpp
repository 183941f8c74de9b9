/*
 * Checks how JUnit XML becomes a report: recorded files from real tools come first, then inline
 * documents that each isolate one rule, then malformed and oversized input. Each test hands a
 * string to parse() and compares the identifiers, statuses, outputs or durations it gets back, or
 * hands it to errorOf() and compares the text of the error. The lists of outcomes are matched in
 * full and in order, so a lost, added or moved test case fails the check. The tests share no state
 * and can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "fixtures.h"
#include "ingest/junit/junit.h"

namespace trevok::ingest {
namespace {

using fixtures::find;
using fixtures::fixture;
using fixtures::outcomes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Calls the JUnit parser directly, without format detection or the cut of long outputs that the
// general Parse applies, so the outputs seen here have their full length. With packageStyle true
// the class name becomes part of the identifier; only one check in Identifiers turns it off.
report::Report parse(const std::string& data, bool packageStyle = true) {
  return junit::Parse(std::string_view(data), packageStyle);
}

// Turns a thrown Error into its text so that a test can compare it in one expression. Input that
// parses gives "no error", which matches none of the expected texts, so a missing error shows up
// as a plain mismatch. Exceptions of other types pass through and fail the test.
std::string errorOf(const std::string& data) {
  try {
    parse(data);
  } catch (const Error& e) {
    return e.text();
  }
  return "no error";
}

// pytest --junitxml with junit_logging=all (tests/data/ingest/generate.sh).
TEST(JUnit, Pytest) {
  auto r = parse(fixture("pytest.xml"));
  // A failing fixture counts as failed like a failing assertion, and an expected failure counts as
  // skipped. Parameters stay in the identifier with their brackets, which keeps test_param[1] and
  // test_param[2] apart.
  EXPECT_THAT(outcomes(r), ElementsAre("passed test_sample.test_passes", "failed test_sample.test_fails",
                                       "failed test_sample.test_errors_in_fixture", "skipped test_sample.test_skipped",
                                       "skipped test_sample.test_expected_failure", "passed test_sample.test_param[1]",
                                       "failed test_sample.test_param[2]", "passed test_sample.TestGroup.test_method"));
  EXPECT_EQ(r.Results[0].DurationMS, 1);
  // The message is not in the body (the body prefixes its lines with "E"), so both are
  // written, then the captured streams, trimmed.
  EXPECT_EQ(find(r, "test_sample.test_fails")->Output,
            "assert [1, 2] == [1, 3]\n  At index 1 diff: 2 != 3\n  Use -v to get more diff\n"
            "def test_fails():\n"
            "        print(\"captured stdout line\")\n"
            "        print(\"captured stderr line\", file=sys.stderr)\n"
            ">       assert [1, 2] == [1, 3]\n"
            "E       assert [1, 2] == [1, 3]\n"
            "E         At index 1 diff: 2 != 3\n"
            "E         Use -v to get more diff\n"
            "\n"
            "test_sample.py:13: AssertionError\n"
            "--- stdout ---\n"
            "--------------------------------- Captured Log ---------------------------------\n"
            "\n"
            "--------------------------------- Captured Out ---------------------------------\n"
            "captured stdout line\n"
            "--- stderr ---\n"
            "--------------------------------- Captured Err ---------------------------------\n"
            "captured stderr line\n");
  // Here the message occurs in the body and is written once.
  EXPECT_THAT(find(r, "test_sample.test_param[2]")->Output,
              ::testing::StartsWith("n = 2\n\n    @pytest.mark.parametrize"));
  // An error element is written like a failure: its message first, since the body does not contain
  // it, then the body.
  EXPECT_THAT(find(r, "test_sample.test_errors_in_fixture")->Output,
              ::testing::StartsWith("failed on setup with \"RuntimeError: fixture exploded\"\n"
                                    "@pytest.fixture\n"));
  // A passed test has an empty output, whatever streams the report recorded for it.
  EXPECT_EQ(find(r, "test_sample.test_passes")->Output, "");
}

// GoogleTest --gtest_output=xml: CDATA bodies, a skipped test and a disabled one.
TEST(JUnit, GoogleTest) {
  auto r = parse(fixture("gtest.xml"));
  // A disabled test is reported as skipped, not left out. The slashes of parameterised names are
  // kept, so each instance has its own identifier.
  EXPECT_THAT(outcomes(r), ElementsAre("passed Arith.Adds", "failed Arith.Fails", "skipped Arith.Skips",
                                       "skipped Arith.DISABLED_NotReady", "failed Crash.Throws",
                                       "passed Values/Param.Positive/0", "failed Values/Param.Positive/1"));
  std::string fails = find(r, "Arith.Fails")->Output;
  EXPECT_THAT(fails, HasSubstr("sample_test.cpp:10\nExpected equality of these values:\n"));
  EXPECT_THAT(fails, HasSubstr("  5\nmath is <broken> & so on\n"));
  EXPECT_THAT(fails, HasSubstr("sample_test.cpp:11\nValue of: false\n  Actual: false\nExpected: true\n"));
  // Each message is repeated in its CDATA body and written once.
  EXPECT_EQ(fails.find("math is <broken>"), fails.rfind("math is <broken>"));
}

// ctest --output-junit: a <testsuite> root, classname equal to name, status attributes.
TEST(JUnit, CTest) {
  auto r = parse(fixture("ctest.xml"));
  // A class name equal to the test name is not repeated: the result is "passes", not
  // "passes.passes". A disabled test and one whose program is missing are both skipped, while a
  // timeout is a failure.
  EXPECT_THAT(outcomes(r), ElementsAre("passed passes", "failed fails", "skipped skipped", "skipped disabled",
                                       "failed times_out", "skipped missing_program"));
  // The failure element adds no text of its own here, so the output is just the captured stream
  // under its heading.
  EXPECT_EQ(find(r, "fails")->Output, "--- stdout ---\nexpected 3 got 4\nstack <frame>\n");
  EXPECT_EQ(find(r, "times_out")->Output, "");
  // Seconds become milliseconds by dropping the fraction, not by rounding: 1.00632 s is 1006.32 ms
  // and gives 1006, and 0.0155818 s is 15.58 ms and gives 15, where rounding would give 16.
  EXPECT_EQ(find(r, "times_out")->DurationMS, 1006);  // time="1.00632"
  EXPECT_EQ(find(r, "passes")->DurationMS, 15);       // time="0.0155818"
}

// Class and name are joined with a dot, except where the class is empty, absent or equal to the
// name; then the name stands alone, with no leading dot and no repetition.
TEST(JUnit, Identifiers) {
  auto r = parse(R"(<testsuite>
    <testcase classname="pkg.Class" name="test_a"/>
    <testcase classname="same" name="same"/>
    <testcase classname="" name="bare"/>
    <testcase name="noclass"/>
  </testsuite>)");
  EXPECT_THAT(outcomes(r), ElementsAre("passed pkg.Class.test_a", "passed same", "passed bare", "passed noclass"));
  // Without package style the class name is dropped even when it differs from the name.
  EXPECT_EQ(parse(R"(<testsuite><testcase classname="pkg.Class" name="test_a"/></testsuite>)", false)
                .Results.at(0)
                .Identifier,
            "test_a");
}

// Nested suites in document order: a suite's own cases first, then its suites.
TEST(JUnit, NestedSuites) {
  auto r = parse(R"(<?xml version="1.0"?>
<testsuites>
  <testsuite name="outer">
    <testsuite name="inner1"><testcase name="c"/>
      <testsuite name="deep"><testcase name="d"/></testsuite>
    </testsuite>
    <testcase name="a"/>
    <testsuite name="inner2"><testcase name="e"/></testsuite>
    <testcase name="b"/>
    <properties><testcase name="not a case"/><testsuite><testcase name="nor this"/></testsuite></properties>
  </testsuite>
  <testcase name="top"/>
</testsuites>)");
  // "top" is last in the text but first in the result, because it belongs directly to the root.
  // Then come a and b, the outer suite's own cases, although inner1 precedes them in the document.
  // inner1 follows with c, then its nested suite with d, and inner2 with e is last. Cases and
  // suites inside properties are not collected, as only suites are searched.
  EXPECT_THAT(outcomes(r), ElementsAre("passed top", "passed a", "passed b", "passed c", "passed d", "passed e"));
}

// Covers how one test case gets its status and output. A failure or error outranks a skipped
// element and any status attribute; after that, a skipped element or the status notrun or disabled
// means skipped, and what remains is passed. Only failed cases have output: failures, then errors,
// then stdout, then stderr, each part ending in a line feed.
TEST(JUnit, StatusAndOutput) {
  struct Case {
    const char* name;
    std::string testcase;
    std::string status;
    std::string output;
  };
  // Two kinds of trimming are told apart below. A failure body loses only its outer line feeds, so
  // "  body  " keeps its blanks, while captured streams lose all outer white space, so "\n  out
  // \n" becomes "out". A part that is empty after trimming is left out: the first system-err holds
  // just a tab and leaves no blank line or second heading behind.
  const Case cases[] = {
      {"failure and skipped is failed", R"(<testcase name="t"><skipped/><failure message="m"/></testcase>)", "failed",
       "m\n"},
      {"error is failed", R"(<testcase name="t"><error message="boom">trace</error></testcase>)", "failed",
       "boom\ntrace\n"},
      {"failures before errors, each in order",
       R"(<testcase name="t"><error message="e1"/><failure message="f1"/><failure>f2 body</failure><error message="e2">e2 body</error></testcase>)",
       "failed", "f1\nf2 body\ne1\ne2 body\n"},
      {"message repeated in the body written once",
       R"(<testcase name="t"><failure message="expected 1">file.py:3: expected 1, got 2</failure></testcase>)",
       "failed", "file.py:3: expected 1, got 2\n"},
      {"body line feeds trimmed, blanks kept", "<testcase name=\"t\"><failure>\n\n  body  \n\n</failure></testcase>",
       "failed", "  body  \n"},
      {"body of only line feeds", "<testcase name=\"t\"><failure message=\"m\">\n\n</failure></testcase>", "failed",
       "m\n"},
      {"text, CDATA and entities make one body",
       R"(<testcase name="t"><failure>a &lt;<![CDATA[<b>]]><!-- note -->c&#x41;</failure></testcase>)", "failed",
       "a <<b>cA\n"},
      {"CDATA before text keeps its place",
       R"(<testcase name="t"><failure><![CDATA[x]]>y<![CDATA[z]]></failure></testcase>)", "failed", "xyz\n"},
      // White space between and before CDATA sections is text like any other.
      {"line feed between CDATA sections kept",
       "<testcase name=\"t\"><failure><![CDATA[line one]]>\n<![CDATA[line two]]></failure></testcase>", "failed",
       "line one\nline two\n"},
      {"indentation before a CDATA section kept",
       "<testcase name=\"t\"><failure>\n    <![CDATA[at x.go:3]]>\n    <![CDATA[at y.go:4]]>\n</failure></testcase>",
       "failed", "    at x.go:3\n    at y.go:4\n"},
      {"CDATA sections of system-out",
       "<testcase name=\"t\"><failure/><system-out><![CDATA[a]]>\n  <![CDATA[b]]></system-out></testcase>", "failed",
       "--- stdout ---\na\n  b\n"},
      {"attribute line breaks kept", "<testcase name=\"t\"><failure message=\"line1&#10;line2\nline3\"/></testcase>",
       "failed", "line1\nline2\nline3\n"},
      {"system-out and system-err trimmed",
       "<testcase name=\"t\"><failure/><system-out>\n  out \n</system-out>"
       "<system-err>\t</system-err><system-err> err</system-err></testcase>",
       "failed", "--- stdout ---\nout\n--- stderr ---\nerr\n"},
      {"empty failure", R"(<testcase name="t"><failure/></testcase>)", "failed", ""},
      {"passed test keeps no output", R"(<testcase name="t"><system-out>chatter</system-out></testcase>)", "passed",
       ""},
      {"skipped", R"(<testcase name="t"><skipped message="later"/></testcase>)", "skipped", ""},
      {"notrun status without skipped", R"(<testcase name="t" status="notrun"/>)", "skipped", ""},
      {"disabled status", R"(<testcase name="t" status="disabled"/>)", "skipped", ""},
      {"failure wins over notrun", R"(<testcase name="t" status="notrun"><failure/></testcase>)", "failed", ""},
      {"run status", R"(<testcase name="t" status="run"/>)", "passed", ""},
      {"namespaced names", R"(<testcase xmlns:j="urn:x" j:name="t"><j:failure j:message="m"/></testcase>)", "failed",
       "m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse("<testsuite>" + c.testcase + "</testsuite>");
    // Stops this test if the count is wrong, since the lines below index the first result.
    ASSERT_EQ(r.Results.size(), 1u);
    EXPECT_EQ(r.Results[0].Identifier, "t");
    EXPECT_EQ(r.Results[0].Status, c.status);
    EXPECT_EQ(r.Results[0].Output, c.output);
  }
}

// Durations are read as decimal seconds, scaled by 1000 and truncated. An attribute that is
// missing or cannot be read in full gives 0 and no error, so a strange time never costs the report
// its results.
TEST(JUnit, Durations) {
  struct Case {
    const char* attr;
    int64_t ms;
  };
  // 2.01 has no exact binary form, and its product with 1000 lies just under 2010, so truncation
  // gives 2009. A comma, a leading blank, hexadecimal, infinity and NaN all count as unreadable
  // and give 0. So does 1e400, which does not fit a double; 1e300 does fit, but its milliseconds
  // exceed 64 bits, so the result stops at INT64_MAX.
  const Case cases[] = {{R"(time="2.01")", 2009},       {R"(time="0.0297")", 29},
                        {R"(time="1e3")", 1000000},     {R"(time="+1.5")", 1500},
                        {R"(time="-1.5")", -1500},      {R"(time="")", 0},
                        {R"(time="1,5")", 0},           {R"(time=" 1")", 0},
                        {R"(time="inf")", 0},           {R"(time="NaN")", 0},
                        {R"(time="0x10")", 0},          {R"(time="1e400")", 0},
                        {R"(time="1e300")", INT64_MAX}, {"", 0}};
  for (const auto& c : cases) {
    // The row holds the whole attribute, not just its value, so the empty last row stands for a
    // test case without a time.
    SCOPED_TRACE(c.attr);
    auto r = parse(std::string("<testsuite><testcase name=\"t\" ") + c.attr + "/></testsuite>");
    EXPECT_EQ(r.Results.at(0).DurationMS, c.ms);
  }
}

TEST(JUnit, Documents) {
  // A byte order mark, a namespace prefix on the root and an explicit UTF-8 declaration.
  auto r = parse(
      "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n"
      "<x:testsuites xmlns:x=\"urn:x\"><x:testsuite><x:testcase name=\"t\"/>"
      "</x:testsuite></x:testsuites>");
  // Element names are matched without their namespace prefix, on the suites and cases as well as
  // on the root.
  EXPECT_THAT(outcomes(r), ElementsAre("passed t"));
  // Invalid UTF-8 is carried as bytes.
  r = parse("<testsuite><testcase name=\"t\xff\"><failure>bad \xc3 byte</failure></testcase></testsuite>");
  EXPECT_EQ(r.Results.at(0).Identifier, "t\xff");
  EXPECT_EQ(r.Results.at(0).Output, "bad \xc3 byte\n");
  // An empty suite is a report without results.
  EXPECT_TRUE(parse("<testsuites/>").Results.empty());
  // Only the first element is read; what follows it is not.
  EXPECT_THAT(outcomes(parse("<testsuite><testcase name=\"t\"/></testsuite>\n<testsuite><<junk")),
              ElementsAre("passed t"));
}

// Bytes an XML parser refuses or rewrites are carried as the test printed them.
TEST(JUnit, TextKeptAsWritten) {
  // Each row gives one test case with the exact bytes expected in its identifier and output.
  // Terminal codes, stray bytes and unusual characters must survive unchanged, because a failure
  // message is often only useful as it was printed.
  struct Case {
    const char* name;
    std::string testcase;
    std::string identifier;
    std::string output;
  };
  const std::string privateChar = "\xF4\x8F\xBF\xBD";  // U+10FFFD
  // Line ends are the one thing that changes: in the attribute row, "\r\n" and a lone "\r" both
  // become "\n", while the tab stays. A standard XML parser would turn all of these into spaces
  // and join the lines of a message. Line breaks between attributes are mere separators and must
  // not be mistaken for part of a value, even after a comment or instruction with an unpaired
  // quote.
  const Case cases[] = {
      {"terminal colours in output", "<testcase name=\"t\"><failure>\x1b[31mred\x1b[0m \x01\x7f</failure></testcase>",
       "t", "\x1b[31mred\x1b[0m \x01\x7f\n"},
      {"invalid UTF-8 and surrogates",
       "<testcase name=\"a\xed\xa0\x80"
       "b\xc3\"><failure message=\"\xc3(\">\xf5 \xe2\x82\xac</failure></testcase>",
       "a\xed\xa0\x80"
       "b\xc3",
       "\xc3(\n\xf5 \xe2\x82\xac\n"},
      {"characters XML leaves out", "<testcase name=\"\xEF\xBF\xBE\"><failure>\xEF\xBF\xBF</failure></testcase>",
       "\xEF\xBF\xBE", "\xEF\xBF\xBF\n"},
      {"private characters", "<testcase name=\"" + privateChar + "\"><failure>\xF4\x8F\xBC\x80</failure></testcase>",
       privateChar, "\xF4\x8F\xBC\x80\n"},
      {"tab, carriage return and line feed in an attribute",
       "<testcase name='t'><failure message='a\tb\r\nc\rd\ne' type=\"x\ny\"/></testcase>", "t", "a\tb\nc\nd\ne\n"},
      {"white space in tags is no attribute value",
       "<testcase\n\tname=\"t\"\r\n><failure\n message=\"m\"\n/></testcase\n>", "t", "m\n"},
      {"quotes in comments, instructions and the declaration",
       "<!-- it's \"quoted --><?pi 'x?><testcase name=\"t\"><failure "
       "message=\"1\n2\"><![CDATA[it's]]>\n</failure></testcase>",
       "t", "1\n2\nit's\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row is parsed behind a document type that has unpaired quotes in a comment, an entity
    // value and an instruction. Code that tracks quotes to find attribute values must skip these
    // correctly, or it would take the rest of the document for the inside of a string.
    auto r = parse("<!DOCTYPE testsuite [<!-- don't --><!ENTITY e \"it's\"><?pi \"?>]>\n<testsuite>" + c.testcase +
                   "</testsuite>");
    ASSERT_EQ(r.Results.size(), 1u);
    EXPECT_EQ(r.Results[0].Identifier, c.identifier);
    EXPECT_EQ(r.Results[0].Output, c.output);
  }
}

// Entities: the internal ones are expanded within limits; nothing outside the document is
// ever read.
TEST(JUnit, Entities) {
  auto r = parse(
      "<!DOCTYPE testsuite [<!ENTITY who \"world\">]><testsuite><testcase name=\"t\">"
      "<failure message=\"hello &who;\">&lt;&#65;&#x42;&amp;</failure></testcase></testsuite>");
  // The internal entity is expanded inside the attribute, and the body decodes to "<AB&" from a
  // named, a decimal, a hexadecimal and another named reference.
  EXPECT_EQ(r.Results.at(0).Output, "hello world\n<AB&\n");

  r = parse(
      "<!DOCTYPE testsuite [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
      "<testsuite><testcase name=\"t\"><failure>a&secret;b</failure></testcase></testsuite>");
  // In element text, a reference to an external entity contributes nothing: the letters around it
  // join up to "ab" and parsing goes on.
  EXPECT_EQ(r.Results.at(0).Output, "ab\n");
  // In an attribute the same reference is a syntax error, as XML forbids external entities there.
  EXPECT_THAT(errorOf("<!DOCTYPE testsuite [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
                      "<testsuite><testcase name=\"&secret;\"/></testsuite>"),
              ::testing::StartsWith("XML syntax error at byte "));

  // Builds nested entities in which each level refers ten times to the one below. Nine levels over
  // "lol" would expand to 10^9 copies, about 3 GB, from a document of well under a kilobyte. The
  // parser has to give up with an error before it gets there.
  std::string laughs = "<!DOCTYPE testsuite [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><testsuite><testcase name=\"t\"><failure>&l9;</failure></testcase></testsuite>";
  EXPECT_THAT(errorOf(laughs), ::testing::StartsWith("XML syntax error at byte "));
}

TEST(JUnit, Errors) {
  EXPECT_EQ(errorOf("<results><testcase name=\"t\"/></results>"),
            "root element is <results>, want <testsuites> or <testsuite>");
  // The message names the root without its prefix: x:report is shown as report.
  EXPECT_EQ(errorOf("<x:report xmlns:x=\"urn:x\"/>"), "root element is <report>, want <testsuites> or <testsuite>");
  EXPECT_EQ(errorOf("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><testsuite/>"),
            "xml: encoding \"ISO-8859-1\" declared, only UTF-8 is supported");
  // The declaration is found past a byte order mark and white space.
  for (const char* lead : {"\n", " \r\n\t", "\xEF\xBB\xBF", "\xEF\xBB\xBF\n\n"}) {
    SCOPED_TRACE(lead);
    // The name holds a byte that is not valid UTF-8. Such bytes are normally carried through, so
    // the declared encoding has to be refused first, or the text would be kept in the wrong
    // encoding without notice.
    EXPECT_EQ(errorOf(std::string(lead) + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<testsuite><testcase "
                                          "name=\"caf\xE9\"/></testsuite>"),
              "xml: encoding \"ISO-8859-1\" declared, only UTF-8 is supported");
    // The declaration may use single quotes, line breaks and blanks around the equals sign, and
    // the encoding is still found.
    EXPECT_EQ(errorOf(std::string(lead) + "<?xml version='1.0'\n encoding = 'windows-1252' ?><testsuite/>"),
              "xml: encoding \"windows-1252\" declared, only UTF-8 is supported");
    // The encoding name is compared without regard to case, so "utf-8" is accepted after each of
    // the same leads.
    EXPECT_THAT(outcomes(parse(std::string(lead) + "<?xml version=\"1.0\" encoding=\"utf-8\"?><testsuite><testcase "
                                                   "name=\"t\"/></testsuite>")),
                ElementsAre("passed t"));
  }
  // The offset is that of the input (here of the name in the end tag), past white space
  // and bytes carried as they are.
  std::string mismatched = "\n <testsuite>\xff\x1b<testcase name=\"t\xc3\"></testsuite>";
  // The end tag starts at byte 35, and adding 2 for "</" gives 37, where its name begins. If the
  // parser changes its input before parsing, for example by removing leading white space or
  // replacing bytes, it has to map the position back to the original.
  EXPECT_EQ(errorOf(mismatched),
            "XML syntax error at byte " + std::to_string(mismatched.find("</testsuite>") + 2) + ": mismatched tag");
  EXPECT_THAT(errorOf("<testsuite><testcase name=\"t\"></testsuite>"),
              ::testing::StartsWith("XML syntax error at byte "));
  EXPECT_THAT(errorOf("<testsuite><testcase name=\"t\"/><testcase name=\"&undefined;\"/></testsuite>"),
              ::testing::StartsWith("XML syntax error at byte "));
  EXPECT_THAT(errorOf("<testsuite><testcase name=t/></testsuite>"), ::testing::StartsWith("XML syntax error at byte "));
  // Only the start of the message is checked for empty and blank input, so these two lines leave
  // open whether an offset follows.
  EXPECT_THAT(errorOf(""), ::testing::StartsWith("XML syntax error"));
  EXPECT_THAT(errorOf("   \n"), ::testing::StartsWith("XML syntax error"));
}

// Inputs meant to break a parser: they give an answer, not a crash or a stack overflow.
TEST(JUnit, HostileInputs) {
  // Deep enough that a function calling itself once per level would run out of stack: 8 MB shared
  // by 200000 levels leaves about 40 bytes each. This holds for reading the elements, collecting
  // the suites and releasing whatever was built.
  const int depth = 200000;
  std::string deep;
  for (int i = 0; i < depth; ++i) deep += "<testsuite>";
  deep += "<testcase name=\"t\"/>";
  for (int i = 0; i < depth; ++i) deep += "</testsuite>";
  EXPECT_THAT(outcomes(parse(deep)), ElementsAre("passed t"));

  std::string deepCase = "<testsuite><testcase name=\"t\">";
  for (int i = 0; i < depth; ++i) deepCase += "<failure>";
  for (int i = 0; i < depth; ++i) deepCase += "</failure>";
  deepCase += "</testcase></testsuite>";
  // Failures nested inside a failure still make one failed case, not one for each level.
  EXPECT_THAT(outcomes(parse(deepCase)), ElementsAre("failed t"));

  std::string huge(20 << 20, 'm');
  auto r = parse("<testsuite><testcase name=\"t\"><failure message=\"" + huge + "\"/></testcase></testsuite>");
  // The 20 MB message arrives whole; the extra byte is the line feed that ends each part of the
  // output.
  EXPECT_EQ(r.Results.at(0).Output.size(), huge.size() + 1);

  // The zero byte is added as a char because a string literal converted to std::string would end
  // at it. Unlike other control bytes, such as the \x01 accepted in TextKeptAsWritten, a zero byte
  // is refused.
  std::string nul =
      std::string("<testsuite><testcase name=\"t\"><failure>a") + '\0' + "b</failure></testcase></testsuite>";
  EXPECT_THAT(errorOf(nul), ::testing::StartsWith("XML syntax error at byte "));
}

}  // namespace
}  // namespace trevok::ingest
