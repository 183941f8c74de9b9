// Error answers: how a response becomes an APIError and its text.
#include <gtest/gtest.h>

#include "base/error.h"
#include "client/client.h"

namespace trevok::client {
namespace {

// An envelope with a code or a message supplies both fields. One with neither, or with a member of
// the wrong type, counts as plain text, whose first line that is not blank becomes the message,
// trimmed. HTML is passed over, and so is a line above 200 characters: 200 are kept, 201 are not.
// Without a message the text falls back to the status's reason phrase.
TEST(ParseError, EnvelopeElseTheFirstPlainLine) {
  struct Case {
    int status;
    std::string body, code, message, text;
  } cases[] = {
      {403, R"({"error":{"code":"forbidden","message":"role required"}})", "forbidden", "role required",
       "role required (forbidden, HTTP 403)"},
      {404, R"({"error":{"code":"not_found"}})", "not_found", "", "Not Found (not_found, HTTP 404)"},
      {400, R"({"error":{"message":"bad title"},"extra":1})", "", "bad title", "bad title (HTTP 400)"},
      {502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "", "", "Bad Gateway (HTTP 502)"},
      {500, "\n  upstream exploded\r\nstack trace line\n", "", "upstream exploded", "upstream exploded (HTTP 500)"},
      {500, std::string(201, 'x'), "", "", "Internal Server Error (HTTP 500)"},
      {500, std::string(200, 'x'), "", std::string(200, 'x'), std::string(200, 'x') + " (HTTP 500)"},
      {503, "", "", "", "Service Unavailable (HTTP 503)"},
      // Not quite the envelope: the body's line is the message.
      {409, R"({"error":"conflict"})", "", R"({"error":"conflict"})", R"({"error":"conflict"} (HTTP 409))"},
      {409, R"({"error":{"code":5,"message":"m"}})", "", R"({"error":{"code":5,"message":"m"}})",
       R"({"error":{"code":5,"message":"m"}} (HTTP 409))"},
      {418, R"({"error":{"code":"","message":""}})", "", R"({"error":{"code":"","message":""}})",
       R"({"error":{"code":"","message":""}} (HTTP 418))"},
  };
  for (const auto& c : cases) {
    Response r;
    r.StatusCode = c.status;
    r.Body = c.body;
    APIError e = ParseError(r);
    EXPECT_EQ(e.StatusCode, c.status) << c.body;
    EXPECT_EQ(e.Code, c.code) << c.body;
    EXPECT_EQ(e.Message, c.message) << c.body;
    EXPECT_EQ(e.text(), c.text) << c.body;
  }
}

// The status decides the class: the 401 and the 403 carry no code at all.
TEST(ErrorClasses, AreFoundAnywhereInTheChain) {
  Error notFound = Error::wrapf(Error::api({404, "not_found", ""}), "read requirement: %w");
  Error unauthorized = Error::api({401, "", "bad token"});
  // Two layers of wrapping, so a search that looked one level down would miss the cause.
  Error forbidden = Error::wrapf(Error::wrapf(Error::api({403, "", ""}), "a: %w"), "b: %w");
  Error plain("no such thing");
  EXPECT_TRUE(IsNotFound(notFound));
  EXPECT_FALSE(IsNotFound(unauthorized));
  EXPECT_TRUE(IsUnauthorized(unauthorized));
  EXPECT_FALSE(IsUnauthorized(forbidden));
  EXPECT_TRUE(IsForbidden(forbidden));
  EXPECT_FALSE(IsForbidden(notFound));
  // No APIError is in this chain, and wording that sounds like a missing item must not count as
  // one.
  EXPECT_FALSE(IsNotFound(plain) || IsUnauthorized(plain) || IsForbidden(plain));
}

}  // namespace
}  // namespace trevok::client
