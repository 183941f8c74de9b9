// The HTTP exchange on its own, as a download uses it: a plain GET with no API headers,
// the body streamed to a sink with progress, failures as transport errors, the size
// cap, and a libcurl that cannot be loaded.
#include "client/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "client/curl_loader.h"
#include "client/gzip_bomb.h"
#include "fake_server/fake_server.h"

namespace trevok::client {
namespace {

using namespace std::chrono_literals;
using fake::FakeServer;
using fake::Scripted;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Scripted answer(int status, std::string body, std::map<std::string, std::string> headers = {}) {
  Scripted s;
  s.status = status;
  s.body = std::move(body);
  s.headers = std::move(headers);
  return s;
}

// A body whose bytes differ along its length, so that a lost or repeated piece shows.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class HTTPExchange : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }

  std::string url(const std::string& path) const { return server.url() + "/api/v1" + path; }

  template <class F>
  Error errorOf(F&& call) {
    try {
      call();
    } catch (const Error& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return Error("no error");
  }

  FakeServer server{nlohmann::json::object()};
  Ctx ctx = Context::background();
  HTTP http;
};

TEST_F(HTTPExchange, StreamsABodyToTheSinkWithProgress) {
  const std::string body = pattern(3 << 20);
  server.script("GET", "/files/trevok.tar.gz", answer(200, body, {{"Content-Type", "application/gzip"}}));
  std::string got;
  int pieces = 0, status = 0;
  std::string type;
  uint64_t lastReceived = 0, lastTotal = 0;
  bool backwards = false;
  HTTP::Request req;
  req.url = url("/files/trevok.tar.gz");
  req.headers = {"User-Agent: trevok/1.1.0"};
  req.sink = [&](const Response& head, std::string_view piece) {
    status = head.StatusCode;
    type = head.Header.Get("content-type");
    got += piece;
    ++pieces;
  };
  req.progress = [&](uint64_t received, uint64_t total) {
    if (received < lastReceived) backwards = true;
    lastReceived = received;
    lastTotal = total;
  };
  Response r = http.Get(ctx, req);

  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.Body, "");  // it went to the sink
  EXPECT_EQ(got, body);
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(type, "application/gzip");
  EXPECT_FALSE(backwards);
  EXPECT_EQ(lastReceived, body.size());
  EXPECT_EQ(lastTotal, body.size());
  // Only the headers the caller gave: none of the API client's.
  auto logged = server.requests().at(0);
  EXPECT_EQ(logged.headers["user-agent"], "trevok/1.1.0");
  EXPECT_EQ(logged.headers.count("authorization"), 0u);
  EXPECT_NE(logged.headers["accept"], "application/json");
}

// Whatever the status, the answer comes back for the caller to judge; the connection
// is kept for the next request.
TEST_F(HTTPExchange, ReturnsEveryStatusAndReusesTheConnection) {
  server.script("GET", "/files/missing", answer(404, "no such release", {{"Content-Type", "text/plain"}}));
  server.script("GET", "/files/SHA256SUMS", answer(200, "abc  trevok.tar.gz\n", {{"Content-Type", "text/plain"}}));
  HTTP::Request req;
  req.url = url("/files/missing");
  Response missing = http.Get(ctx, req);
  req.url = url("/files/SHA256SUMS");
  Response sums = http.Get(ctx, req);
  EXPECT_EQ(missing.StatusCode, 404);
  EXPECT_EQ(missing.Body, "no such release");
  EXPECT_EQ(sums.StatusCode, 200);
  EXPECT_EQ(sums.Body, "abc  trevok.tar.gz\n");
  EXPECT_EQ(server.connections(), 1);
}

// What a sink or a progress callback throws ends the transfer and reaches the caller as
// it was thrown; the exchange serves the next request.
TEST_F(HTTPExchange, ASinkOrProgressFailureEndsTheTransfer) {
  server.script("GET", "/files/big", answer(200, pattern(1 << 20)));
  HTTP::Request req;
  req.url = url("/files/big");
  req.sink = [](const Response&, std::string_view) { throw Error("write trevok.new: no space left on device"); };
  Error e = errorOf([&] { http.Get(ctx, req); });
  EXPECT_EQ(e.text(), "write trevok.new: no space left on device");

  req.sink = nullptr;
  req.progress = [](uint64_t, uint64_t) { throw std::runtime_error("progress display gone"); };
  EXPECT_THROW(http.Get(ctx, req), std::runtime_error);

  req.progress = nullptr;
  EXPECT_EQ(http.Get(ctx, req).Body.size(), size_t{1} << 20);
}

TEST_F(HTTPExchange, FailuresAreTransportErrors) {
  Scripted slow = answer(200, "late");
  slow.delayMs = 3000;
  server.script("GET", "/files/slow", slow);
  server.script("GET", "/files/bomb",
                answer(200, testutil::gzipRepeated('a', 1 << 20), {{"Content-Encoding", "gzip"}}));
  Ctx cancelled = Context::background();
  cancelled->cancel();
  struct Case {
    std::string name;
    std::string path;
    std::chrono::milliseconds limit{0};
    uint64_t maxBody = kDefaultMaxBody;
    Ctx ctx;
    std::string cause;  // the text after "GET url: "; "" = any
    bool isCancelled = false;
  } cases[] = {
      {"time limit", "/files/slow", 200ms, kDefaultMaxBody, ctx, ""},
      {"decoded size past the cap", "/files/bomb", 0ms, 4096, ctx, "response body larger than 4096 bytes"},
      {"cancelled before the start", "/files/slow", 0ms, kDefaultMaxBody, cancelled, "context canceled", true},
  };
  for (auto& c : cases) {
    HTTP::Request req;
    req.url = url(c.path);
    req.limit = c.limit;
    req.maxBody = c.maxBody;
    req.sink = [](const Response&, std::string_view) {};
    auto start = std::chrono::steady_clock::now();
    Error e = errorOf([&] { http.Get(c.ctx, req); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.name;
    auto* t = e.find<TransportError>();
    ASSERT_NE(t, nullptr) << c.name << ": " << e.text();
    EXPECT_EQ(t->Method, "GET");
    EXPECT_EQ(t->URL, req.url);
    EXPECT_THAT(e.text(), StartsWith("GET " + req.url + ": ")) << c.name;
    if (!c.cause.empty()) {
      EXPECT_EQ(e.text(), "GET " + req.url + ": " + c.cause) << c.name;
    }
    EXPECT_EQ(isCancelled(e), c.isCancelled) << c.name;
  }
}

// Requests to this machine never go through a proxy, whatever the environment names: a
// proxy could answer in the server's place (a release feed's program and its checksums).
TEST_F(HTTPExchange, RequestsToThisMachineBypassProxies) {
  FakeServer proxy(nlohmann::json::object());
  proxy.start();
  server.script("GET", "/files/x", answer(200, "direct"));
  // The proxy for plain HTTP and for everything, and no exceptions to it.
  struct Env {
    const char* name;
    std::optional<std::string> value, saved;
  } vars[] = {
      {"http_proxy", proxy.url(), {}}, {"ALL_PROXY", proxy.url(), {}}, {"no_proxy", {}, {}}, {"NO_PROXY", {}, {}}};
  auto set = [](const char* name, const std::optional<std::string>& value) {
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  };
  for (auto& v : vars) {
    if (const char* old = std::getenv(v.name)) v.saved = old;
    set(v.name, v.value);
  }
  struct Case {
    std::string host;
    bool answered;  // the fake server listens on 127.0.0.1 only
  } cases[] = {{"127.0.0.1", true}, {"localhost", true}, {"127.0.0.2", false}, {"[::1]", false}};
  for (const auto& c : cases) {
    HTTP::Request req;
    req.url = "http://" + c.host + ":" + std::to_string(server.port()) + "/api/v1/files/x";
    req.limit = 10s;
    HTTP::Result r = http.perform(ctx, req);
    if (c.answered) {
      EXPECT_EQ(r.response.Body, "direct") << c.host << ": " << r.message;
    } else {
      EXPECT_EQ(r.failure, HTTP::Failure::Other) << c.host;
    }
  }
  for (const auto& v : vars) set(v.name, v.saved);
  EXPECT_TRUE(proxy.lines().empty());
}

// One of the process's memory figures from /proc/self/status, in bytes.
size_t memoryFigure(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

// A small compressed answer that decodes to far more than the cap stops at the cap, and
// the body's room never doubles past it: memory stays near the cap. The room starts from
// the answer's length, as a list's does.
TEST_F(HTTPExchange, ACompressedAnswerPastTheCapKeepsMemoryNearIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory is part of the peak this test measures";
#endif
  const testutil::EndlessGzip gzip = testutil::gzipEndless('a');
  std::string body = gzip.start;
  for (int i = 0; i < 80000; ++i) body += gzip.piece;  // 1 MB that would decode to 165 MB
  server.script("GET", "/files/bomb", answer(200, body, {{"Content-Encoding", "gzip"}}));
  // Just above the answer's length doubled six times: a room that doubles from there
  // passes the cap by nearly as much again.
  const uint64_t cap = (body.size() + 64) * 64 + (1 << 20);
  HTTP::Request req;
  req.url = url("/files/bomb");
  req.maxBody = cap;
  // A first exchange to a sink, so that what the exchange costs besides the body (threads,
  // buffers, libraries) is not counted below.
  req.sink = [](const Response&, std::string_view) {};
  EXPECT_EQ(http.perform(ctx, req).failure, HTTP::Failure::TooLarge);

  // Freed blocks of this size go back to the system at once, so that the figures below
  // show what the body holds.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  req.sink = nullptr;
  ASSERT_TRUE(std::ofstream("/proc/self/clear_refs") << "5");  // the peak starts over
  const size_t before = memoryFigure("VmRSS");
  HTTP::Result r = http.perform(ctx, req);
  const size_t peak = memoryFigure("VmHWM");
  EXPECT_EQ(r.failure, HTTP::Failure::TooLarge) << r.message;
  EXPECT_EQ(r.message, "response body larger than " + std::to_string(cap) + " bytes");
  EXPECT_LT(peak - before, cap + cap / 4) << "peak " << peak << ", before " << before;
}

// A missing libcurl is an ordinary error of the transport class (exit 2 at the front
// end), not an abort of the process.
TEST(CurlLoader, AMissingLibraryIsATransportError) {
  try {
    curl::load({"libcurl-absent.so.4", "libcurl-absent-too.so.4"});
    FAIL() << "an absent library loaded";
  } catch (const Error& e) {
    EXPECT_NE(e.find<TransportError>(), nullptr);
    EXPECT_THAT(e.text(), StartsWith("cannot load libcurl (install libcurl4): "));
    EXPECT_THAT(e.text(), HasSubstr("libcurl-absent.so.4"));
  }
  // A library that opens but is not libcurl.
  try {
    curl::load({"libc.so.6"});
    FAIL() << "libc was taken for libcurl";
  } catch (const Error& e) {
    EXPECT_NE(e.find<TransportError>(), nullptr);
    EXPECT_EQ(e.text(), "cannot use libcurl: it lacks curl_global_init");
  }
}

// Each typed setter passes only options of its own kind, so that libcurl never reads an
// argument as another type.
TEST(CurlLoader, TypedSettersRefuseOptionsOfAnotherKind) {
  const curl::Api& api = curl::api();
  CURL* h = api.easy_init();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(api.setLong(h, CURLOPT_NOSIGNAL, 1L), CURLE_OK);
  EXPECT_EQ(api.setLong(h, CURLOPT_URL, 1L), CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_EQ(api.setPointer(h, CURLOPT_URL, "http://127.0.0.1/"), CURLE_OK);
  EXPECT_EQ(api.setPointer(h, CURLOPT_POSTFIELDSIZE_LARGE, "x"), CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_EQ(api.setOffset(h, CURLOPT_POSTFIELDSIZE_LARGE, 3), CURLE_OK);
  EXPECT_EQ(api.setOffset(h, CURLOPT_TIMEOUT_MS, 3), CURLE_BAD_FUNCTION_ARGUMENT);
  auto write = +[](char*, size_t size, size_t n, void*) { return size * n; };
  EXPECT_EQ(api.setFunction(h, CURLOPT_WRITEFUNCTION, write), CURLE_OK);
  EXPECT_EQ(api.setFunction(h, CURLOPT_WRITEDATA, write), CURLE_BAD_FUNCTION_ARGUMENT);
  long code = -1;
  EXPECT_EQ(api.getLong(h, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(api.getLong(h, CURLINFO_EFFECTIVE_URL, &code), CURLE_BAD_FUNCTION_ARGUMENT);
  api.easy_cleanup(h);
}

}  // namespace
}  // namespace trevok::client
