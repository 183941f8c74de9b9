#include <gtest/gtest.h>

#include <sstream>

#include "base/buildinfo.h"
#include "base/error.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace trevok {
namespace {

TEST(ErrorTest, ClassTextsMatchTheirFormats) {
  EXPECT_EQ(Error::api({404, "not_found", "requirement not found"}).text(),
            "requirement not found (not_found, HTTP 404)");
  EXPECT_EQ(Error::api({500, "", "boom"}).text(), "boom (HTTP 500)");
  EXPECT_EQ(Error::api({404, "", ""}).text(), "Not Found (HTTP 404)");
  EXPECT_EQ(Error::transport("GET", "https://h/api/v1/x", Error("connection refused")).text(),
            "GET https://h/api/v1/x: connection refused");
  EXPECT_EQ(Error::notFound("component", "Core \"X\"").text(), "no component matches \"Core \\\"X\\\"\"");
  EXPECT_EQ(Error::ambiguous("test case", "log", {"a (1)", "b (2)"}).text(),
            "\"log\" matches several test cases: a (1), b (2)");
  EXPECT_EQ(Error::silent(4).text(), "exit 4");
}

TEST(ErrorTest, ClassesAreFoundThroughWrapping) {
  Error inner = Error::api({404, "nf", "gone"});
  Error outer = Error::wrapf(usageErr(Error::wrap(inner, "product p1: ")), "init: %w");
  EXPECT_EQ(outer.text(), "init: product p1: gone (nf, HTTP 404)");
  ASSERT_NE(outer.find<APIError>(), nullptr);
  EXPECT_EQ(outer.find<APIError>()->StatusCode, 404);
  ASSERT_NE(outer.find<ExitCode>(), nullptr);
  EXPECT_TRUE(isNotFound(outer));
  EXPECT_TRUE(isAPIError(outer));
  EXPECT_FALSE(isNotFound(Error("plain")));
  EXPECT_EQ(Error::wrapf(Error("refused"), "%w: pass --allow-http or set X=1").text(),
            "refused: pass --allow-http or set X=1");
}

TEST(QuoteTest, EscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\nb\tc\r\a\b\f\v", "\"a\\nb\\tc\\r\\a\\b\\f\\v\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"\xe2\x80\x8b", "\"\\u200b\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Utf8Test, CountsCodePointsAndReplacesInvalidBytes) {
  EXPECT_EQ(utf8::count("h\xc3\xa9llo"), 5u);
  EXPECT_EQ(utf8::count("\xe2\x80"), 2u);  // truncated sequence: each byte counts
  EXPECT_EQ(utf8::valid("a\xff"
                        "b\xc3"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
  EXPECT_FALSE(utf8::isValid("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(utf8::isValid("\xc0\xaf"));      // overlong
}

TEST(BuildInfoTest, ComposeFollowsReleaseAndDevelopmentRules) {
  using S = buildinfo::Settings;
  EXPECT_EQ(buildinfo::compose("v1.1.0\n", {}, ""), "v1.1.0");
  EXPECT_EQ(buildinfo::compose("v1.1.0\n", S{{"vcs.modified", "true"}}, ""), "v1.1.0+dirty");
  EXPECT_EQ(buildinfo::compose("v1.2.0+dev", S{{"vcs.revision", "0123456789abcdef"}, {"vcs.modified", "true"}}, ""),
            "v1.2.0+dev.0123456789ab.dirty");
  EXPECT_EQ(buildinfo::compose(" v1.2.0+dev ", {}, " abc "), "v1.2.0+dev.abc");
  EXPECT_EQ(buildinfo::compose("v1.2.0+dev", S{{"vcs.modified", "false"}}, ""), "v1.2.0+dev");
}

TEST(BuildInfoTest, UserAgentNamesVersionAndPlatform) {
  std::string ua = buildinfo::userAgent();
  EXPECT_EQ(ua.rfind("trevok/" + buildinfo::String() + " (", 0), 0u) << ua;
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(ua, "trevok/" + buildinfo::String() + " (linux/amd64)");
#endif
}

}  // namespace
}  // namespace trevok
