// Building API paths and request addresses, and which hosts may be reached over plain
// HTTP.
#include <gtest/gtest.h>

#include "base/error.h"
#include "client/address.h"
#include "client/client.h"
#include "client/paths.h"

namespace trevok::client {
namespace {

TEST(ProductPath, EscapesEverySegmentSoAnIDStaysOneSegment) {
  EXPECT_EQ(productPath("p1"), "/products/p1");
  EXPECT_EQ(productPath("p1", {"requirements", "r-9", "children"}), "/products/p1/requirements/r-9/children");
  EXPECT_EQ(productPath("a/b c", {"documents", "x?y#z", "revisions"}),
            "/products/a%2Fb%20c/documents/x%3Fy%23z/revisions");
  EXPECT_EQ(productPath("p%2F", {"d;e,f"}), "/products/p%252F/d%3Be%2Cf");
  // Dot segments would be resolved away together with the segment before them.
  EXPECT_EQ(productPath("..", {"requirements", "."}), "/products/%2E%2E/requirements/%2E");
}

TEST(ProductPath, RefusesEmptyIDs) {
  EXPECT_THROW(productPath(""), Error);
  EXPECT_THROW(productPath("p1", {"requirements", ""}), Error);
}

TEST(WithQuery, SortsKeysAndDropsEmptyValues) {
  EXPECT_EQ(withQuery("/r", {{"kind", {"task"}}, {"status_id", {""}}, {"archived", {}}}), "/r?kind=task");
  EXPECT_EQ(withQuery("/r", {{"state", {"current"}}, {"body", {"true"}}}), "/r?body=true&state=current");
  EXPECT_EQ(withQuery("/r", {{"kind", {""}}, {"x", {}}}), "/r");
  EXPECT_EQ(withQuery("/r", {{"q", {"a b&c=d/é"}}}), "/r?q=a+b%26c%3Dd%2F%C3%A9");
}

// Each API path below addresses the expected request address under the server.
TEST(ResolveAPIPath, PathsLandUnderApiV1OfTheBase) {
  struct Case {
    std::string server, path, want;
  } cases[] = {
      {"https://h.example", "products", "https://h.example/api/v1/products"},
      {"https://h.example", "/products", "https://h.example/api/v1/products"},
      {"https://h.example", "//products", "https://h.example/api/v1/products"},
      {"https://h.example", "/api/v1/products", "https://h.example/api/v1/products"},
      {"https://h.example/prefix", "/api/v1/products", "https://h.example/prefix/api/v1/products"},
      {"https://h.example/prefix", "products?kind=task", "https://h.example/prefix/api/v1/products?kind=task"},
      {"https://h.example", "/api/v1", "https://h.example/api/v1/"},
      {"https://h.example", "", "https://h.example/api/v1/"},
      {"https://h.example", "/products/./x/../y", "https://h.example/api/v1/products/y"},
      {"https://h.example", "/products/a%2Fb", "https://h.example/api/v1/products/a%2Fb"},
      {"https://h.example", "/products/a b?q=x y", "https://h.example/api/v1/products/a%20b?q=x%20y"},
      {"https://h.example", "/products#frag", "https://h.example/api/v1/products"},
      {"http://127.0.0.1:8080", "version", "http://127.0.0.1:8080/api/v1/version"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveAPIPath(c.server, c.path), c.want) << c.server << " + " << c.path;
  }
}

TEST(ResolveAPIPath, RefusesAbsoluteAndMalformedPaths) {
  try {
    resolveAPIPath("https://h.example", "https://evil.example/api/v1/products");
    FAIL() << "absolute URL accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "API path \"https://evil.example/api/v1/products\" must be relative to /api/v1");
  }
  try {
    resolveAPIPath("https://h.example", "/products/%zz");
    FAIL() << "bad escape accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(),
              "invalid API path \"/products/%zz\": parse \"/api/v1/products/%zz\": invalid URL escape \"%zz\"");
  }
  EXPECT_THROW(resolveAPIPath("https://h.example", "/products\r\nX-Evil: 1"), Error);
}

TEST(IsLocalHost, LoopbackNamesAndAddressesOnly) {
  for (const char* h : {"localhost", "LocalHost", "api.localhost", "A.B.LOCALHOST", "127.0.0.1", "127.255.0.9", "::1",
                        "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(isLocalHost(h)) << h;
  }
  for (const char* h : {"192.168.1.5", "localhost.example", "notlocalhost", ".localhost", "127.0.0.1.nip.io",
                        "0177.0.0.1", "128.0.0.1", "::2", "example.com", ""}) {
    EXPECT_FALSE(isLocalHost(h)) << h;
  }
}

TEST(New, PlainHTTPOnlyToThisMachineUnlessAllowed) {
  for (const char* server : {"http://localhost", "http://localhost:9999", "http://api.localhost", "http://127.0.0.1",
                             "http://[::1]:8080", "https://192.168.1.5"}) {
    EXPECT_NO_THROW(Client::New(server)) << server;
  }
  for (auto options : {std::vector<Option>{}, std::vector<Option>{WithToken("secret")}}) {
    try {
      Client::New("http://192.168.1.5:8080", options);
      FAIL() << "plain HTTP to a remote host accepted";
    } catch (const Error& e) {
      EXPECT_NE(e.find<PlainHTTPRefused>(), nullptr);
      EXPECT_EQ(e.text(),
                "refusing to send credentials over plain HTTP to a non-local server; use https:// (or allow plain "
                "HTTP explicitly)");
    }
  }
  EXPECT_NO_THROW(Client::New("http://192.168.1.5", {WithAllowHTTP()}));
}

TEST(New, KeepsTheNormalizedAddressAndItsErrors) {
  EXPECT_EQ(Client::New("https://Host.Example/prefix/api/v1///").Server(), "https://host.example/prefix");
  try {
    Client::New("  ");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "no server configured");
    EXPECT_EQ(e.find<PlainHTTPRefused>(), nullptr);
  }
}

// A user name and password in a server address never reach a message.
TEST(New, ErrorsLeaveOutTheUserInformation) {
  struct Case {
    std::string server, error;
  } cases[] = {
      {"ftp://ann:secret@h.example", "server \"ftp://h.example\" must use https:// or http://"},
      {"https://ann:secret@h.example:port",
       "invalid server URL \"https://h.example:port\": parse \"https://h.example:port\": invalid port \":port\" after "
       "host"},
      {"ann:secret@h.example/x", "server \"h.example/x\" must start with https:// or http://"},
      {"https://ann:secret@", "server \"https://\" has no host"},
  };
  for (const auto& c : cases) {
    try {
      Client::New(c.server);
      ADD_FAILURE() << c.server;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.error);
    }
  }
  // Only the part before the host is user information.
  EXPECT_EQ(withoutUserInfo("https://a@b@h.example/p@q?x=@#@"), "https://h.example/p@q?x=@#@");
  EXPECT_EQ(withoutUserInfo("https://h.example/p@q"), "https://h.example/p@q");
}

TEST(DefaultBackoff, DoublesFromHalfASecondUpToEight) {
  using namespace std::chrono_literals;
  EXPECT_EQ(defaultBackoff(0), 500ms);
  EXPECT_EQ(defaultBackoff(1), 1s);
  EXPECT_EQ(defaultBackoff(2), 2s);
  EXPECT_EQ(defaultBackoff(4), 8s);
  EXPECT_EQ(defaultBackoff(5), 8s);
  EXPECT_EQ(defaultBackoff(70), 8s);
}

}  // namespace
}  // namespace trevok::client
