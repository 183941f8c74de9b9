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

report::Report parse(const std::string& data, bool packageStyle = true) {
  return junit::Parse(std::string_view(data), packageStyle);
}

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
  EXPECT_THAT(outcomes(r),
              ElementsAre("passed test_sample.test_passes", "failed test_sample.test_fails",
                          "failed test_sample.test_errors_in_fixture",
                          "skipped test_sample.test_skipped",
                          "skipped test_sample.test_expected_failure",
                          "passed test_sample.test_param[1]", "failed test_sample.test_param[2]",
                          "passed test_sample.TestGroup.test_method"));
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
  EXPECT_THAT(find(r, "test_sample.test_errors_in_fixture")->Output,
              ::testing::StartsWith("failed on setup with \"RuntimeError: fixture exploded\"\n"
                                    "@pytest.fixture\n"));
  EXPECT_EQ(find(r, "test_sample.test_passes")->Output, "");
}

// GoogleTest --gtest_output=xml: CDATA bodies, a skipped test and a disabled one.
TEST(JUnit, GoogleTest) {
  auto r = parse(fixture("gtest.xml"));
  EXPECT_THAT(outcomes(r),
              ElementsAre("passed Arith.Adds", "failed Arith.Fails", "skipped Arith.Skips",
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
  EXPECT_THAT(outcomes(r), ElementsAre("passed passes", "failed fails", "skipped skipped",
                                       "skipped disabled", "failed times_out",
                                       "skipped missing_program"));
  EXPECT_EQ(find(r, "fails")->Output, "--- stdout ---\nexpected 3 got 4\nstack <frame>\n");
  EXPECT_EQ(find(r, "times_out")->Output, "");
  EXPECT_EQ(find(r, "times_out")->DurationMS, 1006);  // time="1.00632"
  EXPECT_EQ(find(r, "passes")->DurationMS, 15);       // time="0.0155818"
}

TEST(JUnit, Identifiers) {
  auto r = parse(R"(<testsuite>
    <testcase classname="pkg.Class" name="test_a"/>
    <testcase classname="same" name="same"/>
    <testcase classname="" name="bare"/>
    <testcase name="noclass"/>
  </testsuite>)");
  EXPECT_THAT(outcomes(r), ElementsAre("passed pkg.Class.test_a", "passed same", "passed bare",
                                       "passed noclass"));
  EXPECT_EQ(parse(R"(<testsuite><testcase classname="pkg.Class" name="test_a"/></testsuite>)",
                  false)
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
  EXPECT_THAT(outcomes(r), ElementsAre("passed top", "passed a", "passed b", "passed c",
                                       "passed d", "passed e"));
}

TEST(JUnit, StatusAndOutput) {
  struct Case {
    const char* name;
    std::string testcase;
    std::string status;
    std::string output;
  };
  const Case cases[] = {
      {"failure and skipped is failed",
       R"(<testcase name="t"><skipped/><failure message="m"/></testcase>)", "failed", "m\n"},
      {"error is failed", R"(<testcase name="t"><error message="boom">trace</error></testcase>)",
       "failed", "boom\ntrace\n"},
      {"failures before errors, each in order",
       R"(<testcase name="t"><error message="e1"/><failure message="f1"/><failure>f2 body</failure><error message="e2">e2 body</error></testcase>)",
       "failed", "f1\nf2 body\ne1\ne2 body\n"},
      {"message repeated in the body written once",
       R"(<testcase name="t"><failure message="expected 1">file.py:3: expected 1, got 2</failure></testcase>)",
       "failed", "file.py:3: expected 1, got 2\n"},
      {"body line feeds trimmed, blanks kept",
       "<testcase name=\"t\"><failure>\n\n  body  \n\n</failure></testcase>", "failed",
       "  body  \n"},
      {"body of only line feeds", "<testcase name=\"t\"><failure message=\"m\">\n\n</failure></testcase>",
       "failed", "m\n"},
      {"text, CDATA and entities make one body",
       R"(<testcase name="t"><failure>a &lt;<![CDATA[<b>]]><!-- note -->c&#x41;</failure></testcase>)",
       "failed", "a <<b>cA\n"},
      {"CDATA before text keeps its place",
       R"(<testcase name="t"><failure><![CDATA[x]]>y<![CDATA[z]]></failure></testcase>)", "failed",
       "xyz\n"},
      {"attribute line breaks kept",
       "<testcase name=\"t\"><failure message=\"line1&#10;line2\nline3\"/></testcase>", "failed",
       "line1\nline2\nline3\n"},
      {"system-out and system-err trimmed",
       "<testcase name=\"t\"><failure/><system-out>\n  out \n</system-out>"
       "<system-err>\t</system-err><system-err> err</system-err></testcase>",
       "failed", "--- stdout ---\nout\n--- stderr ---\nerr\n"},
      {"empty failure", R"(<testcase name="t"><failure/></testcase>)", "failed", ""},
      {"passed test keeps no output",
       R"(<testcase name="t"><system-out>chatter</system-out></testcase>)", "passed", ""},
      {"skipped", R"(<testcase name="t"><skipped message="later"/></testcase>)", "skipped", ""},
      {"notrun status without skipped", R"(<testcase name="t" status="notrun"/>)", "skipped", ""},
      {"disabled status", R"(<testcase name="t" status="disabled"/>)", "skipped", ""},
      {"failure wins over notrun", R"(<testcase name="t" status="notrun"><failure/></testcase>)",
       "failed", ""},
      {"run status", R"(<testcase name="t" status="run"/>)", "passed", ""},
      {"namespaced names",
       R"(<testcase xmlns:j="urn:x" j:name="t"><j:failure j:message="m"/></testcase>)", "failed",
       "m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse("<testsuite>" + c.testcase + "</testsuite>");
    ASSERT_EQ(r.Results.size(), 1u);
    EXPECT_EQ(r.Results[0].Identifier, "t");
    EXPECT_EQ(r.Results[0].Status, c.status);
    EXPECT_EQ(r.Results[0].Output, c.output);
  }
}

TEST(JUnit, Durations) {
  struct Case {
    const char* attr;
    int64_t ms;
  };
  const Case cases[] = {{R"(time="2.01")", 2009}, {R"(time="0.0297")", 29}, {R"(time="1e3")", 1000000},
                        {R"(time="+1.5")", 1500}, {R"(time="-1.5")", -1500}, {R"(time="")", 0},
                        {R"(time="1,5")", 0},     {R"(time=" 1")", 0},       {R"(time="inf")", 0},
                        {R"(time="NaN")", 0},     {R"(time="0x10")", 0},     {R"(time="1e400")", 0},
                        {R"(time="1e300")", INT64_MAX}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr);
    auto r = parse(std::string("<testsuite><testcase name=\"t\" ") + c.attr + "/></testsuite>");
    EXPECT_EQ(r.Results.at(0).DurationMS, c.ms);
  }
}

TEST(JUnit, Documents) {
  // A byte order mark, a namespace prefix on the root and an explicit UTF-8 declaration.
  auto r = parse("\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n"
                 "<x:testsuites xmlns:x=\"urn:x\"><x:testsuite><x:testcase name=\"t\"/>"
                 "</x:testsuite></x:testsuites>");
  EXPECT_THAT(outcomes(r), ElementsAre("passed t"));
  // Invalid UTF-8 is carried as bytes.
  r = parse("<testsuite><testcase name=\"t\xff\"><failure>bad \xc3 byte</failure></testcase></testsuite>");
  EXPECT_EQ(r.Results.at(0).Identifier, "t\xff");
  EXPECT_EQ(r.Results.at(0).Output, "bad \xc3 byte\n");
  // An empty suite is a report without results.
  EXPECT_TRUE(parse("<testsuites/>").Results.empty());
}

TEST(JUnit, Errors) {
  EXPECT_EQ(errorOf("<results><testcase name=\"t\"/></results>"),
            "root element is <results>, want <testsuites> or <testsuite>");
  EXPECT_EQ(errorOf("<x:report xmlns:x=\"urn:x\"/>"),
            "root element is <report>, want <testsuites> or <testsuite>");
  EXPECT_EQ(errorOf("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><testsuite/>"),
            "xml: encoding \"ISO-8859-1\" declared, only UTF-8 is supported");
  EXPECT_THAT(errorOf("<testsuite><testcase name=\"t\"></testsuite>"),
              ::testing::StartsWith("XML syntax error at byte "));
  EXPECT_THAT(errorOf("<testsuite><testcase name=t/></testsuite>"),
              ::testing::StartsWith("XML syntax error at byte "));
  EXPECT_THAT(errorOf(""), ::testing::StartsWith("XML syntax error"));
  EXPECT_THAT(errorOf("   \n"), ::testing::StartsWith("XML syntax error"));
}

// Inputs meant to break a parser: they give an answer, not a crash or a stack overflow.
TEST(JUnit, HostileInputs) {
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
  EXPECT_THAT(outcomes(parse(deepCase)), ElementsAre("failed t"));

  std::string huge(20 << 20, 'm');
  auto r = parse("<testsuite><testcase name=\"t\"><failure message=\"" + huge + "\"/></testcase></testsuite>");
  EXPECT_EQ(r.Results.at(0).Output.size(), huge.size() + 1);

  std::string nul = std::string("<testsuite><testcase name=\"t\"><failure>a") + '\0' +
                    "b</failure></testcase></testsuite>";
  EXPECT_THAT(errorOf(nul), ::testing::StartsWith("XML syntax error at byte "));
}

}  // namespace
}  // namespace trevok::ingest
