#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/buildinfo.h"
#include "base/error.h"
#include "base/jsonbytes.h"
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

// Terminal columns: wide and fullwidth characters and emoji take two, marks and zero-width
// characters none; the cases sit at the edges of the ranges, where a table would slip.
TEST(Utf8Test, WidthInTerminalColumns) {
  struct Case {
    std::string text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"plain", 5},
      {"\xc3\xa9t\xc3\xa9", 3},            // precomposed é
      {"e\xcc\x81", 1},                    // e + combining acute U+0301
      {"\xe8\xa1\xa8\xe6\xa0\xbc", 4},     // 表格
      {"\xef\xbd\x88\xef\xbd\x89", 4},     // fullwidth ｈｉ
      {"\xe3\x80\x80", 2},                 // ideographic space U+3000
      {"\xe3\x80\xbf", 1},                 // U+303F, just past a wide range
      {"\xe1\x84\x80\xe1\x85\xa1", 2},     // conjoining jamo U+1100 U+1161: one syllable
      {"\xed\x95\x9c", 2},                 // Hangul syllable 한
      {"\xf0\x9f\x98\x80", 2},             // emoji U+1F600
      {"\xf0\x9f\x99\x90", 1},             // U+1F650, after the emoticons
      {"\xe2\x9c\x85", 2},                 // ✅ U+2705
      {"\xe2\x9c\x93", 1},                 // ✓ U+2713
      {"a\xe2\x80\x8bz\xe2\x80\x8dz", 3},  // zero width space and joiner
      {"\xe2\x9d\xa4\xef\xb8\x8f", 1},     // U+2764 + variation selector 16
      {"\xc2\xad", 1},                     // soft hyphen
      {"\xf0\xa0\x80\x80", 2},             // U+20000, ideograph plane
      {"\xf3\xa0\x84\x80", 0},             // variation selector U+E0100
      {"x\xff\xe8\xa1", 4},                // invalid and truncated bytes: one each
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::width(c.text), c.width) << c.text;
}

// Cells are scanned in wide steps: a byte that ends the ASCII or the plain text is seen at
// every place, in texts of every length around the step.
TEST(Utf8Test, PlainASCIIAndItsPrefixAtEveryPlace) {
  for (size_t n = 1; n <= 40; ++n) {
    const std::string words(n, 'w');
    EXPECT_TRUE(utf8::isPlainASCII(words));
    EXPECT_EQ(utf8::asciiPrefix(words), n);
    for (size_t at = 0; at < n; ++at) {
      for (char bad : {'\x01', '\n', '\x7f', '\x80', '\xe9'}) {
        std::string s = words;
        s[at] = bad;
        EXPECT_FALSE(utf8::isPlainASCII(s)) << n << " " << at << " " << int(bad);
        EXPECT_EQ(utf8::asciiPrefix(s), static_cast<unsigned char>(bad) >= 0x80 ? at : n) << n << " " << at;
        EXPECT_EQ(utf8::count(s), n);
      }
      std::string blanks = words;
      blanks[at] = ' ';
      EXPECT_TRUE(utf8::isPlainASCII(blanks)) << n << " " << at;
      if (at + 1 < n) {
        blanks[at + 1] = ' ';
        EXPECT_FALSE(utf8::isPlainASCII(blanks)) << n << " " << at;
      }
    }
  }
}

// Bytes that are not UTF-8 cross a JSON text unchanged, and nothing else is confused with
// them: code points of the block used for the mapping, and their escaped forms.
TEST(JsonBytesTest, StringsKeepTheirBytesThroughDumpAndParse) {
  const std::string block80 = "\xf4\x8f\xbe\x80";  // U+10FF80, what byte 0x80 travels as
  const std::string mark = "\xf4\x8f\xbc\x80";     // U+10FF00
  const std::vector<std::string> cases = {
      "",
      "plain text",
      std::string("nul\0and\r\ncr", 11),
      "latin-1 caf\xe9",
      "\x80\xff\xc3",                  // lone continuation, 0xFF, truncated lead
      "\xed\xa0\x80",                  // an encoded surrogate
      block80,                         // the block itself, as real text
      mark + block80 + "\x80" + mark,  // marks and mapped bytes side by side
      "caf\xc3\xa9 \xe9" + mark,
  };
  for (const auto& raw : cases) {
    nlohmann::ordered_json v = {{"body", raw}, {raw, 1}};
    std::string text = jsonbytes::dump(v);
    if (!utf8::isValid(raw)) {
      EXPECT_NE(text.find(raw), std::string::npos) << "bytes are written as they are";
    }
    auto back = jsonbytes::parse<nlohmann::ordered_json>(text);
    EXPECT_EQ(back["body"].get<std::string>(), raw);
    EXPECT_TRUE(back.contains(raw)) << "keys keep their bytes too";
  }
  // An escaped code point of the block is that code point, not a mapped byte.
  EXPECT_EQ(jsonbytes::parse(R"({"b":"\udbff\udf80 \\udbff"})")["b"].get<std::string>(), block80 + " \\udbff");
  EXPECT_EQ(jsonbytes::parse("{\"b\":\"\\uDBFF\\uDF80\xe9\"}")["b"].get<std::string>(), block80 + "\xe9");
  EXPECT_THROW(jsonbytes::parse("{\"b\":\"\xe9\""), nlohmann::json::exception);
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
