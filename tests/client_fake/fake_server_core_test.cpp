// The fake server's own guarantees that other suites rely on: the connection log, the
// envelopes and token rule, scripted answers, HTTPS with the test CA, and a quick stop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "fake_server/fake_server.h"
#include "seed_builder.h"

namespace trevok::fake {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// tok-ann carries no limits of its own, while tok-ltd is held to read scope, the viewer role and
// product p1. The ID "a/b c" has a slash and a space, so a request must percent-encode it to keep
// it one path segment.
json smallSeed() {
  return trevok::testing::Seed()
      .user("tok-ann", "u-ann", "ann")
      .user("tok-ltd", "u-ltd", "ltd",
            {{"token", {{"scopes", json::array({"read"})}, {"role_cap", "viewer"}, {"products", json::array({"p1"})}}}})
      .product("p1", "One")
      .product("a/b c", "Odd ID");
}

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

TEST(FakeServerCore, KeepAliveServesManyRequestsOnOneConnection) {
  FakeServer server(smallSeed());
  server.start();
  {
    // The inner scope ends this client, and with it its connection, before the second client
    // connects.
    httplib::Client a(server.url());
    a.set_keep_alive(true);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(a.Get("/api/v1/version")->status, 200);
    EXPECT_EQ(server.connections(), 1);
  }
  httplib::Client b(server.url());
  ASSERT_EQ(b.Get("/api/v1/version")->status, 200);
  EXPECT_EQ(server.connections(), 2);
  auto log = server.requests();
  ASSERT_EQ(log.size(), 8u);
  // Connections are numbered from 1 and requests logged in order: entries 0 to 6 belong to the
  // first client, entry 7 to the second.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(log[i].connection, 1);
  EXPECT_EQ(log[7].connection, 2);
}

TEST(FakeServerCore, EnvelopesTokensAndProductPaths) {
  FakeServer server(smallSeed());
  server.start();
  httplib::Client c(server.url());
  // An empty code marks a row that expects success, so the error fields are checked only where a
  // code is given.
  struct Case {
    std::string path, token;
    int status;
    std::string envelopeKey, code;
  } cases[] = {
      {"/api/v1/version", "", 200, "data", ""},
      {"/api/v1/user/me", "", 401, "error", "unauthorized"},
      {"/api/v1/user/me", "wrong", 401, "error", "unauthorized"},
      {"/api/v1/user/me", "tok-ann", 200, "data", ""},
      {"/api/v1/products/p9", "tok-ann", 404, "error", "not_found"},
      {"/api/v1/products/a%2Fb%20c", "tok-ann", 200, "data", ""},
      {"/api/v1/products/a%2Fb%20c", "tok-ltd", 403, "error", "forbidden"},
      {"/api/v1/no/such/thing", "tok-ann", 404, "error", "not_found"},
  };
  // Each row logs one request, in table order; the log lookup at the end of this test depends on
  // that.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path + " with token " + k.token);
    // An empty token sends no Authorization header at all, which is a different case from a wrong
    // token, though both must give 401.
    auto res = k.token.empty() ? c.Get(k.path) : c.Get(k.path, bearer(k.token));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status);
    json body = json::parse(res->body);
    ASSERT_TRUE(body.contains(k.envelopeKey));
    if (!k.code.empty()) {
      EXPECT_EQ(body["error"]["code"], k.code);
      EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
    }
  }
  auto me = json::parse(c.Get("/api/v1/user/me", bearer("tok-ltd"))->body)["data"];
  EXPECT_EQ(me["token"]["products"], json::array({"p1"}));
  auto products = json::parse(c.Get("/api/v1/products", bearer("tok-ltd"))->body)["data"];
  ASSERT_EQ(products.size(), 1u);  // a restricted token sees only its products
  EXPECT_EQ(products[0]["id"], "p1");

  // Index 5 is the sixth row, the odd ID with tok-ann. The two requests after the loop are logged
  // later and don't shift it, but a row inserted before it would.
  auto odd = server.requests()[5];
  EXPECT_EQ(odd.path, "/api/v1/products/a%2Fb%20c");  // as received
  // Logged header names are looked up in lower case, although the client sends "Authorization".
  EXPECT_EQ(odd.headers.at("authorization"), "Bearer tok-ann");
}

TEST(FakeServerCore, ScriptedAnswersComeFirstThenTheStore) {
  FakeServer server(smallSeed());
  server.start();
  // A script may give the method in lower case, leave out /api/v1 and end in a wildcard. With two
  // answers to give, the third request for p1 falls through to the store and gets 200.
  server.script("get", "/products/*", {.status = 503, .headers = {{"Retry-After", "2"}}, .body = "busy", .times = 2});
  // The query takes part in the match: x=1 gets 418, x=2 gets the store's 200.
  server.script("GET", "/api/v1/version?x=1", {.status = 418, .body = R"({"data":"teapot"})"});
  httplib::Client c(server.url());
  for (int i = 0; i < 2; ++i) {
    auto res = c.Get("/api/v1/products/p1", bearer("tok-ann"));
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->get_header_value("Retry-After"), "2");
    EXPECT_EQ(res->body, "busy");
  }
  EXPECT_EQ(c.Get("/api/v1/products/p1", bearer("tok-ann"))->status, 200);
  EXPECT_EQ(c.Get("/api/v1/version?x=1")->status, 418);
  EXPECT_EQ(c.Get("/api/v1/version?x=2")->status, 200);
  EXPECT_THAT(server.lines(),
              ElementsAre("GET /api/v1/products/p1", "GET /api/v1/products/p1", "GET /api/v1/products/p1",
                          "GET /api/v1/version?x=1", "GET /api/v1/version?x=2"));
}

// A scripted answer is an expectation: the server's end fails the test for each one not
// used up, unless it may go unused; clearing the scripts forgives none.
TEST(FakeServerCore, ScriptedAnswersLeftUnusedFailTheTest) {
  // Held by pointer so that the server can be destroyed inside the assertion that expects its
  // failure.
  auto server = std::make_unique<FakeServer>(smallSeed());
  server->start();
  server->script("GET", "/version", {.status = 503, .times = 2});
  server->script("*", "/products/*", {.status = 500});
  server->script("GET", "/products", {.status = 500, .mayGoUnused = true});
  // Two scripts for one route are used in the order they were added: the first request gets 401
  // and uses this one up, the second is dropped.
  server->script("GET", "/user/me", {.status = 401, .times = 1});
  server->script("GET", "/user/me", {.drop = true});
  httplib::Client c(server->url());
  EXPECT_EQ(c.Get("/api/v1/version")->status, 503);
  EXPECT_EQ(c.Get("/api/v1/user/me")->status, 401);
  EXPECT_FALSE(c.Get("/api/v1/user/me"));
  // The products list script was never used either, but mayGoUnused keeps it out of this list.
  EXPECT_THAT(server->unusedScripts(),
              ElementsAre("GET /version (503): 1 of 2 answers unused", "* /products/* (500): never used"));
  server->clearScripts();
  server->script("GET", "/products/p1", {.status = 404, .times = 1});
  EXPECT_THAT(server->unusedScripts(),
              ElementsAre("GET /version (503): 1 of 2 answers unused", "* /products/* (500): never used",
                          "GET /products/p1 (404): 1 of 1 answers unused"));
  // reset() runs the destructor, which reports the leftovers. The macro catches that failure and
  // passes only if there is exactly one, non-fatal and containing this text.
  EXPECT_NONFATAL_FAILURE(server.reset(),
                          "scripted answers left unused (mark one mayGoUnused if that is intended):\n"
                          "  GET /version (503): 1 of 2 answers unused\n"
                          "  * /products/* (500): never used\n"
                          "  GET /products/p1 (404): 1 of 1 answers unused");
}

TEST(FakeServerCore, DroppedConnectionGetsNoAnswerAndDelayIsKept) {
  FakeServer server(smallSeed());
  server.start();
  server.script("GET", "/version", {.drop = true, .times = 1});
  server.script("GET", "/version", {.status = 204, .delayMs = 300, .times = 1});
  httplib::Client c(server.url());
  auto dropped = c.Get("/api/v1/version");
  EXPECT_FALSE(dropped);
  // Taken before the request is sent, so the measured span includes the whole scripted delay.
  auto start = std::chrono::steady_clock::now();
  auto delayed = c.Get("/api/v1/version");
  ASSERT_TRUE(delayed);
  EXPECT_EQ(delayed->status, 204);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(server.connections(), 2);  // the dropped connection is gone
}

TEST(FakeServerCore, BodylessPostIsAnsweredAtOnce) {
  // No Content-Length means no body; the server must not wait for one.
  FakeServer server(smallSeed());
  server.start();
  // A raw socket controls the exact bytes; an HTTP client might add Content-Length: 0 to an empty
  // POST by itself.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // If the server did wait for a body, recv would give up after five seconds and return -1,
  // failing the check on n instead of hanging the test.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string req = "POST /api/v1/products HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok-ann\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  char buf[256] = {0};
  // Reading one byte less than the zeroed buffer holds keeps the text terminated.
  ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
  ::close(fd);
  ASSERT_GT(n, 0);
  EXPECT_THAT(std::string(buf), ::testing::StartsWith("HTTP/1.1 405"));
  EXPECT_EQ(server.requests().at(0).headers.count("content-length"), 0u);
}

TEST(FakeServerCore, HttpsWithTheTestCA) {
  FakeServer server(smallSeed(), {.https = true});
  server.start();
  // rfind from position 0 can match only at the start, so this is a prefix check.
  ASSERT_EQ(server.url().rfind("https://localhost:", 0), 0u);
  httplib::SSLClient trusting("localhost", server.port());
  trusting.set_ca_cert_path(FakeServer::testCAFile().c_str());
  trusting.enable_server_certificate_verification(true);
  auto res = trusting.Get("/api/v1/version");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  httplib::SSLClient strict("localhost", server.port());
  // With no CA file to load, the server's certificate can't be verified and the request yields no
  // response. This shows that the success above came from trusting the test CA.
  strict.set_ca_cert_path("/nonexistent");
  strict.enable_server_certificate_verification(true);
  EXPECT_FALSE(strict.Get("/api/v1/version"));
}

TEST(FakeServerCore, StopEndsIdleKeptAliveConnectionsAtOnce) {
  FakeServer server(smallSeed());
  server.start();
  httplib::Client c(server.url());
  c.set_keep_alive(true);
  ASSERT_TRUE(c.Get("/api/v1/version"));
  auto start = std::chrono::steady_clock::now();
  // The client is still in scope and holds its connection open, so stop() has to end it from the
  // server's side.
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace trevok::fake
