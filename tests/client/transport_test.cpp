// The transport over real HTTP against the fake server: request headers and addresses,
// the retry policy, cancellation, the envelope rules of Do, Raw, keep-alive, TLS and
// redirects, the cap on an answer's size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "client/client.h"
#include "client/gzip_bomb.h"
#include "client/testing.h"
#include "fake_server/fake_server.h"

namespace trevok::client {
namespace {

using namespace std::chrono_literals;
using fake::FakeServer;
using fake::Scripted;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Waits = std::vector<std::chrono::nanoseconds>;

// Used by client() for the Authorization header and searched for in error texts, so it must be a
// string that could not turn up there by chance.
const std::string kToken = "tok-3f9a-secret";

// Builds one scripted answer. With times at -1 the answer keeps coming, which the retry tests need
// for their last answer. A positive count makes it run out, so the next one scripted for the route
// takes over: busy() below passes 1.
Scripted answer(int status, std::string body, std::map<std::string, std::string> headers = {}, int times = -1) {
  Scripted s;
  s.status = status;
  s.body = std::move(body);
  s.headers = std::move(headers);
  s.times = times;
  return s;
}

// A port on which nothing listens: taken from a server that has stopped again.
int closedPort() {
  FakeServer s(nlohmann::json::object());
  s.start();
  int port = s.port();
  s.stop();
  return port;
}

// gtest builds a new fixture for each test, so scripts, the request log, recorded waits and a
// cancelled ctx do not leak from one test into the next.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }

  // A client whose waits between attempts are recorded instead of slept.
  Client client(const std::string& address = "", std::vector<Option> options = {WithToken(kToken)}) {
    Client c = Client::New(address.empty() ? server.url() : address, options);
    // The hook stands in for the sleep between attempts, so a test can check delays of up to a
    // minute without spending them. It returns false once the context is cancelled, as a wait cut
    // short would. It captures this, so the client must not outlive the fixture.
    TestAccess::SetWait(c, [this](const Ctx& ctx, std::chrono::nanoseconds d) {
      waits.push_back(d);
      return !ctx->cancelled();
    });
    return c;
  }

  // The error a call throws; fails the test when it throws nothing.
  template <class F>
  Error errorOf(F&& call) {
    try {
      call();
    } catch (const Error& e) {
      return e;
    }
    // ADD_FAILURE marks the test failed but does not leave it. The placeholder error returned next
    // lets the caller's checks run on without an exception.
    ADD_FAILURE() << "no error";
    return Error("no error");
  }

  FakeServer server{nlohmann::json::object()};
  Ctx ctx = Context::background();
  Waits waits;
};

TEST_F(Transport, SendsTheHeadersOfTheCall) {
  server.script("*", "/things", answer(200, R"({"data":{}})"));
  Client c = client("", {WithToken(kToken), WithUserAgent("trevok/v1.1.0 (windows/amd64)")});
  // The method is given in lower case and must arrive as POST. The key b stands before a on
  // purpose: ordered_json keeps insertion order, while plain nlohmann::json would sort the keys
  // and send a first.
  c.Do(ctx, "post", "/things", nlohmann::ordered_json{{"b", 1}, {"a", ""}});
  c.Do(ctx, "GET", "/things", std::nullopt);
  // This option list replaces the default one, so no token is set. An empty user agent means that
  // the header is left out, unlike a missing option, which gives the default name checked at the
  // end.
  Client anonymous = client("", {WithUserAgent("")});
  anonymous.Do(ctx, "GET", "/things", std::nullopt);

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"b":1,"a":""})");
  EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
  EXPECT_EQ(reqs[0].headers["accept"], "application/json");
  EXPECT_EQ(reqs[0].headers["user-agent"], "trevok/v1.1.0 (windows/amd64)");
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer " + kToken);
  // curl can add "Expect: 100-continue" to a request with a body and then hold the body back until
  // the server agrees. The client must not send it. Absence is checked with count, because []
  // gives an empty value for a missing key.
  EXPECT_EQ(reqs[0].headers.count("expect"), 0u);

  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(reqs[1].headers.count("content-type"), 0u);
  EXPECT_EQ(reqs[1].headers["accept"], "application/json");

  EXPECT_EQ(reqs[2].headers.count("authorization"), 0u);
  EXPECT_EQ(reqs[2].headers.count("user-agent"), 0u);
  // The default user agent when none is given.
  client().Do(ctx, "GET", "/things", std::nullopt);
  EXPECT_EQ(server.requests().back().headers["user-agent"], "trevok-client");
}

TEST_F(Transport, AddressesPathsUnderTheBasePathAndKeepsEscapes) {
  // This base address already ends in /api/v1/ and the plain one has no path at all. Both must
  // lead to exactly one /api/v1 in the request.
  Client prefixed = client(server.url() + "/prefix/api/v1/");
  Client plain = client();
  // A path without a slash, one with two, and one that already carries /api/v1 must all be
  // normalized. Each pass calls prefixed first and plain second, which is why the expected lines
  // alternate.
  for (const char* p : {"products", "//products", "/api/v1/products?kind=task"}) {
    try {
      prefixed.Raw(ctx, "GET", p, "", std::nullopt);
      plain.Raw(ctx, "GET", p, "", std::nullopt);
    } catch (const Error& e) {
      ADD_FAILURE() << e.text();
    }
  }
  // The dot segment is resolved, so x/.. disappears, but %2F stays escaped. Decoded, a%2Fb would
  // become the two segments a and b and address another resource.
  plain.Raw(ctx, "GET", "/products/a%2Fb/x/../requirements", "", std::nullopt);
  EXPECT_THAT(server.lines(),
              ElementsAre("GET /prefix/api/v1/products", "GET /api/v1/products", "GET /prefix/api/v1/products",
                          "GET /api/v1/products", "GET /prefix/api/v1/products?kind=task",
                          "GET /api/v1/products?kind=task", "GET /api/v1/products/a%2Fb/requirements"));
  Error e = errorOf([&] { plain.Raw(ctx, "GET", "http://elsewhere.example/api/v1/products", "", std::nullopt); });
  EXPECT_EQ(e.text(), "API path \"http://elsewhere.example/api/v1/products\" must be relative to /api/v1");
  // Three paths through two clients plus the escaped one make seven, so the absolute address was
  // refused before anything was sent.
  EXPECT_EQ(server.requests().size(), 7u);
}

// One client keeps one TCP connection for all its requests, errors included.
TEST_F(Transport, ReusesOneConnection) {
  server.script("GET", "/missing", answer(404, R"({"error":{"code":"not_found","message":"gone"}})"));
  Client c = client();
  for (int i = 0; i < 5; ++i) c.Raw(ctx, "GET", "/version", "", std::nullopt);
  // The error answer comes in the middle of the sequence: the POST after it must still find the
  // connection usable. Five GETs, this one and the POST make the seven requests below.
  EXPECT_THROW(c.Do(ctx, "GET", "/missing", std::nullopt), Error);
  c.Raw(ctx, "POST", "/version", "application/json", std::string("{}"));
  EXPECT_EQ(server.requests().size(), 7u);
  EXPECT_EQ(server.connections(), 1);
}

// One row of the retry table. Each retry is preceded by one wait, so waits has one entry fewer
// than requests: a single 503 with Retry-After 2 gives two requests and the waits {2s}.
struct RetryCase {
  std::string name;
  std::string method;
  std::vector<Scripted> answers;  // in order; afterwards the route answers 200
  int requests;                   // attempts the server sees
  Waits waits;
  int finalStatus;  // of the answer Raw returns
};

TEST_F(Transport, RetriesSafeMethodsOnOverloadAnswers) {
  auto busy = [](int status, const std::string& retryAfter) {
    std::map<std::string, std::string> h;
    // An empty argument leaves the header out altogether, which is a different case from sending
    // one that cannot be used.
    if (!retryAfter.empty()) h["Retry-After"] = retryAfter;
    return answer(status, R"({"error":{"code":"busy","message":"try later"}})", h, 1);
  };
  // Retry-After is followed for 0, 2 and 60 seconds. For 120, a negative number or a date the
  // client falls back to its own delay, which starts at 500ms and doubles to 1s and 2s. In the row
  // that gives up, the fourth answer asks for 1s, but no retry is left, so that wait is not
  // recorded. The row with "get" shows that the letter case of the method does not affect the
  // retry rule.
  RetryCase cases[] = {
      {"503 with Retry-After 2", "GET", {busy(503, "2")}, 2, {2s}, 200},
      {"Retry-After 0", "GET", {busy(503, "0")}, 2, {0s}, 200},
      {"Retry-After 60", "HEAD", {busy(429, "60")}, 2, {60s}, 200},
      {"Retry-After 120: default delay", "GET", {busy(503, "120")}, 2, {500ms}, 200},
      {"Retry-After a date", "OPTIONS", {busy(502, "Wed, 21 Oct 2015 07:28:00 GMT")}, 2, {500ms}, 200},
      {"Retry-After negative", "GET", {busy(504, "-1")}, 2, {500ms}, 200},
      {"backoff doubles", "get", {busy(503, ""), busy(429, ""), busy(502, "")}, 4, {500ms, 1s, 2s}, 200},
      {"gives up after three retries",
       "GET",
       {busy(503, ""), busy(503, ""), busy(503, ""), busy(503, "1")},
       4,
       {500ms, 1s, 2s},
       503},
      {"POST is attempted once", "POST", {busy(503, "1")}, 1, {}, 503},
      {"PATCH is attempted once", "PATCH", {busy(429, "")}, 1, {}, 429},
      {"DELETE is attempted once", "DELETE", {busy(502, "")}, 1, {}, 502},
      {"500 is not retried", "GET", {busy(500, "1")}, 1, {}, 500},
      {"404 is not retried", "GET", {busy(404, "1")}, 1, {}, 404},
  };
  for (auto& c : cases) {
    server.clearScripts();
    server.clearLog();
    waits.clear();
    for (auto& a : c.answers) server.script("*", "/retry", a);
    // Scripted after the limited answers, so it is reached once they are used up. Rows that end in
    // an error status leave it out, and Raw returns that last answer instead of throwing.
    if (c.finalStatus == 200) server.script("*", "/retry", answer(200, R"({"data":{}})"));
    Response r = client().Raw(ctx, c.method, "/retry", "", std::nullopt);
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(c.requests)) << c.name;
    EXPECT_EQ(waits, c.waits) << c.name;
    EXPECT_EQ(r.StatusCode, c.finalStatus) << c.name;
  }
}

TEST_F(Transport, RetriesConnectionFailuresButNotTimeOuts) {
  int port = closedPort();
  std::string address = "http://127.0.0.1:" + std::to_string(port);
  Error e = errorOf([&] { client(address).Do(ctx, "GET", "/version", std::nullopt); });
  // Three waits mean four attempts, the same limit as for overload answers.
  EXPECT_EQ(waits, (Waits{500ms, 1s, 2s}));
  auto* t = e.find<TransportError>();
  ASSERT_NE(t, nullptr) << e.text();
  EXPECT_EQ(t->Method, "GET");
  EXPECT_EQ(t->URL, address + "/api/v1/version");
  // Method and address appear once, then curl's cause.
  EXPECT_THAT(e.text(), ::testing::StartsWith("GET " + address + "/api/v1/version: "));
  // The text starts with "GET " (4 characters) and then the address, so searching from 5 plus its
  // length begins just past the first occurrence and finds only a repetition.
  EXPECT_EQ(e.text().find(address, 5 + address.size()), std::string::npos) << e.text();
  EXPECT_THAT(e.text(), Not(HasSubstr(kToken)));

  waits.clear();
  // A write is not repeated even when the connection was refused: the method alone decides.
  e = errorOf([&] { client(address).Do(ctx, "POST", "/version", nlohmann::ordered_json::object()); });
  EXPECT_TRUE(waits.empty());
  EXPECT_NE(e.find<TransportError>(), nullptr);

  // A dropped connection is retried like a refused one.
  waits.clear();
  // Two dropped attempts, then an answer: three requests with waits of 500ms and 1s between them,
  // and the caller sees only the success.
  Scripted drop;
  drop.drop = true;
  drop.times = 2;
  server.script("GET", "/flaky", drop);
  server.script("GET", "/flaky", answer(200, R"({"data":{"version":"v9"}})"));
  ServerVersion v;
  client().Do(ctx, "GET", "/flaky", std::nullopt, into(v));
  EXPECT_EQ(v.Version, "v9");
  EXPECT_EQ(waits, (Waits{500ms, 1s}));
  EXPECT_EQ(server.requests().size(), 3u);

  // An attempt that exceeds its time limit is not retried.
  waits.clear();
  server.clearLog();
  Scripted slow = answer(200, R"({"data":{}})");
  slow.delayMs = 3000;
  server.script("GET", "/slow", slow);
  Client c = client();
  // The limit of 200ms lies far below the 3s delay of the answer. The 2s bound below therefore
  // fails if the client sits out the answer, yet leaves room for a slow machine.
  TestAccess::SetAttemptLimit(c, 200ms);
  auto start = std::chrono::steady_clock::now();
  e = errorOf([&] { c.Do(ctx, "GET", "/slow", std::nullopt); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_NE(e.find<TransportError>(), nullptr) << e.text();
  // A time limit and a cancellation both break off a running request, but callers must be able to
  // tell them apart.
  EXPECT_FALSE(isCancelled(e));
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

// A kept-alive connection that dies under a request is an attempt like any other: a
// write is not sent a second time behind the retry policy's back.
TEST_F(Transport, ALostConnectionCountsAsOneAttempt) {
  // Registered for POST and for GET, good for one drop each. The GET is still dropped after the
  // POST has used up its own.
  Scripted drop;
  drop.drop = true;
  drop.times = 1;
  server.script("POST", "/things", drop);
  server.script("GET", "/things", drop);
  server.script("*", "/things", answer(200, R"({"data":{}})"));
  Client c = client();
  c.Do(ctx, "GET", "/version", std::nullopt);  // opens the connection
  // This POST goes out on the connection left open by the GET before it. That matters because curl
  // repeats a request by itself when a reused connection dies before any answer, which would show
  // as a second POST in the log.
  Error e = errorOf([&] { c.Do(ctx, "POST", "/things", nlohmann::ordered_json::object()); });
  EXPECT_NE(e.find<TransportError>(), nullptr) << e.text();
  EXPECT_THAT(server.lines(), ElementsAre("GET /api/v1/version", "POST /api/v1/things"));

  server.clearLog();
  // Opens a connection again, so that the GET to be dropped also runs on a reused one.
  c.Do(ctx, "GET", "/version", std::nullopt);
  c.Do(ctx, "GET", "/things", std::nullopt);
  EXPECT_THAT(server.lines(), ElementsAre("GET /api/v1/version", "GET /api/v1/things", "GET /api/v1/things"));
  // The dropped GET appears twice in the log and one wait was recorded, so the repetition came
  // from the retry policy and not from curl.
  EXPECT_EQ(waits, Waits{500ms});
}

TEST_F(Transport, CancellationEndsARequestInFlight) {
  Scripted slow = answer(200, R"({"data":{}})");
  slow.delayMs = 10000;
  server.script("GET", "/slow", slow);
  Client c = client();
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    ctx->cancel();
  });
  auto start = std::chrono::steady_clock::now();
  Error e = errorOf([&] { c.Do(ctx, "GET", "/slow", std::nullopt); });
  // Taken before the join, so that the time measured is that of the call alone. The join itself is
  // required: destroying a thread that is still joinable ends the program.
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  // The answer is held back for 10s and the cancel comes after 200ms, so staying under 1s shows
  // that the transfer was broken off.
  EXPECT_LT(took, 1s);
  EXPECT_TRUE(isCancelled(e));
  EXPECT_EQ(e.text(), "GET " + server.url() + "/api/v1/slow: context canceled");
  EXPECT_TRUE(waits.empty());

  // A cancelled context sends nothing more.
  server.clearLog();
  // Uses the same context again, which stays cancelled. The call must fail before it reaches the
  // server.
  e = errorOf([&] { c.Do(ctx, "GET", "/version", std::nullopt); });
  EXPECT_TRUE(isCancelled(e));
  EXPECT_TRUE(server.requests().empty());
}

// The real wait (no recording seam) wakes at once when the context ends.
TEST_F(Transport, CancellationEndsARetryWaitAtOnce) {
  std::string address = "http://127.0.0.1:" + std::to_string(closedPort());
  // Made with Client::New and not with client(), whose recording hook would replace the very wait
  // under test.
  Client failing = Client::New(address);
  // With 30s between attempts, finishing within 2s is possible only if the cancel wakes the
  // waiting thread.
  TestAccess::SetBackoff(failing, [](int) { return std::chrono::nanoseconds(30s); });
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    ctx->cancel();
  });
  auto start = std::chrono::steady_clock::now();
  Error e = errorOf([&] { failing.Do(ctx, "GET", "/version", std::nullopt); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  canceller.join();
  // The cancel struck between two attempts, with no request running, so the error carries neither
  // method nor address and holds no TransportError. Compare the text for a cancelled request in
  // the test above.
  EXPECT_EQ(e.text(), "context canceled");
  EXPECT_TRUE(isCancelled(e));
  EXPECT_EQ(e.find<TransportError>(), nullptr);

  // After an answer, the interrupted wait returns that answer.
  Ctx ctx2 = Context::background();
  server.script("GET", "/busy", answer(503, "", {{"Retry-After", "30"}}));
  Client busy = Client::New(server.url());
  std::thread canceller2([&] {
    std::this_thread::sleep_for(200ms);
    ctx2->cancel();
  });
  Response r = busy.Raw(ctx2, "GET", "/busy", "", std::nullopt);
  canceller2.join();
  EXPECT_EQ(r.StatusCode, 503);
  // The failing client above was pointed at a closed port, so this server has seen just the one
  // GET. No retry followed the interrupted wait.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Each row feeds one answer to Do and gives either the expected error text or, when that is empty,
// the version that must be in the destination afterwards.
TEST_F(Transport, DoAppliesTheEnvelopeRules) {
  struct Case {
    std::string name;
    Scripted answer;
    std::string error;  // "" = success
    std::string version = "";
  } cases[] = {
      {"data", answer(200, R"({"data":{"version":"v2","api_level":3},"meta":1})"), "", "v2"},
      {"204", answer(204, ""), ""},
      {"empty 200", answer(200, " \n"), ""},
      {"null data", answer(200, R"({"data":null})"), ""},
      {"no data key", answer(200, R"({"result":{}})"), "decode response from GET /v: missing data envelope"},
      {"not JSON", answer(200, "<html>"),
       "decode response from GET /v: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: '<'"},
      {"not an object", answer(200, "[1]"),
       "decode response from GET /v: want a JSON object with the key data, got array"},
      {"wrong type", answer(200, R"({"data":{"api_level":"3"}})"),
       R"(decode response from GET /v: key "api_level": want an integer, got string)"},
      {"error answer", answer(403, R"({"error":{"code":"forbidden","message":"role required"}})"),
       "role required (forbidden, HTTP 403)"},
      {"HTML error page", answer(502, "<html><body>Bad Gateway</body></html>", {{"Content-Type", "text/html"}}),
       "Bad Gateway (HTTP 502)"},
  };
  for (auto& c : cases) {
    server.clearScripts();
    server.script("GET", "/v", c.answer);
    ServerVersion v;
    // Gives the destination a known start, so that the rows with no data can show that it was left
    // untouched.
    v.Version = "";
    try {
      // The row with the 502 page is retried three times, as any GET is on that status. The
      // recorded waits keep it from taking 3.5 seconds.
      client().Do(ctx, "GET", "/v", std::nullopt, into(v));
      // Reached only when nothing was thrown, so a row that expects an error fails here if Do
      // accepts the answer.
      EXPECT_EQ(c.error, "") << c.name;
      EXPECT_EQ(v.Version, c.version) << c.name;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.error) << c.name;
      if (c.answer.status >= 400) {
        // The assertion leaves the test on null, which protects the dereference on the next line.
        ASSERT_NE(e.find<APIError>(), nullptr) << c.name;
        EXPECT_EQ(e.find<APIError>()->StatusCode, c.answer.status);
      }
    }
  }
  // Without a destination the answer is not read at all.
  server.clearScripts();
  server.script("POST", "/v", answer(200, "not json"));
  EXPECT_NO_THROW(client().Do(ctx, "POST", "/v", std::nullopt));
}

TEST_F(Transport, RawReturnsEveryAnswerAsItIs) {
  server.script("DELETE", "/products/p1",
                answer(404, R"({"error":{"code":"not_found","message":"no product"}})", {{"X-Request-Id", "r-7"}}));
  Response r = client().Raw(ctx, "delete", "/products/p1", "application/json", std::nullopt);
  EXPECT_EQ(r.StatusCode, 404);
  EXPECT_EQ(r.Body, R"({"error":{"code":"not_found","message":"no product"}})");
  EXPECT_EQ(r.Header.Get("x-request-id"), "r-7");
  EXPECT_EQ(ParseError(r).text(), "no product (not_found, HTTP 404)");
  EXPECT_EQ(server.requests().back().method, "DELETE");
  // A content type was passed to Raw but no body, so the header must not be sent.
  EXPECT_EQ(server.requests().back().headers.count("content-type"), 0u);

  // Written into the request line as it stands, this method would end the line early and add a
  // header of its own. It must be refused for its characters.
  Error e = errorOf([&] { client().Raw(ctx, "GET /x HTTP/1.1\r\nX-Evil:", "/v", "", std::nullopt); });
  EXPECT_THAT(e.text(), HasSubstr("invalid method"));
}

// An answer is capped after decoding: a few kilobytes of gzip must not grow into
// gigabytes in memory. Past the cap the attempt fails as a transport error, and is not
// repeated (it would come back as large).
TEST_F(Transport, CapsTheDecodedSizeOfAnAnswer) {
  // 64 * 1024 is the 65536 quoted in the expected error. The cap itself is still allowed: a body
  // of 65536 bytes is returned and one of 65537 fails, whether compressed or plain.
  const size_t cap = 64 * 1024;
  const std::map<std::string, std::string> gzip{{"Content-Encoding", "gzip"}};
  struct Case {
    std::string name;
    Scripted answer;
    size_t decoded;  // the body Raw returns, in bytes of 'a'; 0 with tooLarge
    bool tooLarge;
  } cases[] = {
      {"gzip inflating to 1 MiB", answer(200, testutil::gzipRepeated('a', 1 << 20), gzip), 0, true},
      {"gzip inflating to one byte past the cap", answer(200, testutil::gzipRepeated('a', cap + 1), gzip), 0, true},
      {"gzip inflating to the cap", answer(200, testutil::gzipRepeated('a', cap), gzip), cap, false},
      {"plain body one byte past the cap", answer(200, std::string(cap + 1, 'a')), 0, true},
      {"plain error body past the cap", answer(503, std::string(4 * cap, 'a')), 0, true},
      {"plain body at the cap", answer(200, std::string(cap, 'a')), cap, false},
  };
  for (auto& c : cases) {
    server.clearScripts();
    server.clearLog();
    waits.clear();
    server.script("GET", "/big", c.answer);
    Client cl = client();
    TestAccess::SetMaxBody(cl, cap);
    if (!c.tooLarge) {
      Response r = cl.Raw(ctx, "GET", "/big", "", std::nullopt);
      EXPECT_EQ(r.Body, std::string(c.decoded, 'a')) << c.name;
      continue;
    }
    Error e = errorOf([&] { cl.Raw(ctx, "GET", "/big", "", std::nullopt); });
    EXPECT_EQ(e.text(), "GET " + server.url() + "/api/v1/big: response body larger than 65536 bytes") << c.name;
    EXPECT_NE(e.find<TransportError>(), nullptr) << c.name;
    EXPECT_FALSE(isCancelled(e)) << c.name;
    // The 503 row matters most here: its status alone would lead to three retries, but the size
    // failure comes first and ends the call after one request.
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
    EXPECT_TRUE(waits.empty()) << c.name;
  }
}

// Redirects are answers, not followed: the token never travels to the other host.
TEST_F(Transport, DoesNotFollowRedirects) {
  FakeServer other(nlohmann::json::object());
  other.start();
  server.script("GET", "/moved", answer(302, "", {{"Location", other.url() + "/api/v1/moved"}}));
  Error e = errorOf([&] { client().Do(ctx, "GET", "/moved", std::nullopt); });
  // With an empty body there is no message to quote, so the text falls back to the reason phrase
  // of the status.
  EXPECT_EQ(e.text(), "Found (HTTP 302)");
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(Transport, TheTokenNeverAppearsInErrors) {
  server.script("GET", "/denied", answer(401, R"({"error":{"code":"unauthorized","message":"bad token"}})"));
  server.script("GET", "/garbled", answer(200, "{"));
  // Three sources of error text: an error answer from the server, a body that cannot be decoded,
  // and a path with a broken escape.
  for (const char* path : {"/denied", "/garbled", "/bad%zz"}) {
    // The empty callback counts as a destination. Without one Do would not read the answer, and
    // /garbled would raise no error.
    Error e = errorOf([&] { client().Do(ctx, "GET", path, std::nullopt, [](const nlohmann::json&) {}); });
    EXPECT_THAT(e.text(), Not(HasSubstr(kToken))) << path;
  }
  // A token that would add header lines is refused without being sent or shown.
  server.clearLog();
  // Sent as given, the line break would end the Authorization header and start another one.
  std::string injected = "abc\r\nX-Admin: yes";
  Error e = errorOf([&] { client("", {WithToken(injected)}).Do(ctx, "GET", "/version", std::nullopt); });
  EXPECT_THAT(e.text(), Not(HasSubstr("X-Admin")));
  EXPECT_NE(e.find<TransportError>(), nullptr);
  EXPECT_TRUE(server.requests().empty());
}

// Proxies come from the environment, but a server on this machine is reached directly:
// plain HTTP to it must not leave the machine through a proxy.
TEST_F(Transport, UsesTheEnvironmentsProxyExceptForThisMachine) {
  FakeServer proxy(nlohmann::json::object());
  proxy.start();
  // The name is in lower case because curl ignores HTTP_PROXY in capitals. The variable holds for
  // the whole process, so it is removed again before the checks.
  setenv("http_proxy", proxy.url().c_str(), 1);
  client().Raw(ctx, "GET", "/version", "", std::nullopt);
  client("http://trevok.example", {WithAllowHTTP()}).Raw(ctx, "GET", "/version", "", std::nullopt);
  unsetenv("http_proxy");
  EXPECT_THAT(server.lines(), ElementsAre("GET /api/v1/version"));
  // A proxy receives the full address in the request line, where a server gets only the path. This
  // also shows that the name was left to the proxy to resolve.
  EXPECT_THAT(proxy.lines(), ElementsAre("GET http://trevok.example/api/v1/version"));
}

// These tests change SSL_CERT_FILE, which belongs to the whole process, so the fixture puts back
// what it found. The optional keeps "not set" apart from "set to an empty string".
class TLS : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    // Copied into a string, because the pointer from getenv may become invalid when the variable
    // is changed later.
    if (const char* v = std::getenv("SSL_CERT_FILE")) saved = v;
  }
  void TearDown() override {
    if (saved) {
      setenv("SSL_CERT_FILE", saved->c_str(), 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
  }
  FakeServer server{nlohmann::json::object(), {.https = true}};
  std::optional<std::string> saved;
  Ctx ctx = Context::background();
};

TEST_F(TLS, VerifiesTheServerAgainstTheTrustedAuthorities) {
  server.script("GET", "/version", answer(200, R"({"data":{"version":"v1"}})"));
  setenv("SSL_CERT_FILE", FakeServer::testCAFile().c_str(), 1);
  EXPECT_EQ(Client::New(server.url()).Version(ctx).Version, "v1");

  unsetenv("SSL_CERT_FILE");
  Client untrusted = Client::New(server.url());
  // A failed handshake may be retried like other connection failures, and this hook lets such
  // retries follow without delay.
  TestAccess::SetWait(untrusted, [](const Ctx&, std::chrono::nanoseconds) { return true; });
  try {
    untrusted.Version(ctx);
    FAIL() << "an unknown authority was trusted";
  } catch (const Error& e) {
    EXPECT_NE(e.find<TransportError>(), nullptr) << e.text();
    EXPECT_THAT(e.text(), ::testing::StartsWith("GET " + server.url() + "/api/v1/version: "));
  }
  // The one request is that of the first client. The second broke off during the handshake, before
  // it sent a request or its headers.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace trevok::client
