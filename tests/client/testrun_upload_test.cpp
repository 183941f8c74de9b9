// A test run sent while it is written, against a server on a raw socket that closes the
// first connection in the middle of the body: the run goes again, whole, in an ordinary
// request, and its answer is read as usual. And the answer read while it arrives, against
// a server that holds back its end.
#include "client/testrun_upload.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace trevok::client {
namespace {

using namespace std::chrono_literals;

// Reads from fd until the text holds stop (or the peer closes); returns what it read.
std::string readUntil(int fd, const std::string& stop, size_t atLeast = 0) {
  std::string got;
  char buf[65536];
  while (got.size() < atLeast || got.find(stop) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// A server on a free loopback port, serving on a thread of its own from start on: the
// servers below say how, and stop it in their destructors, before what it uses goes.
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackServer() {
    stop();
    ::close(listener_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 protected:
  void start(std::function<void()> serve) { thread_ = std::thread(std::move(serve)); }
  void stop() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  int accept() const { return ::accept(listener_, nullptr, nullptr); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Reads a request with a Content-Length from fd, whole.
std::string readRequest(int fd) {
  std::string got = readUntil(fd, "\r\n\r\n");
  const size_t head = got.find("\r\n\r\n") + 4;
  const size_t at = got.find("Content-Length: ");
  const size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
  while (got.size() < head + length) {
    std::string more = readUntil(fd, "", head + length - got.size());
    if (more.empty()) break;
    got += more;
  }
  return got;
}

class CutServer : public LoopbackServer {
 public:
  CutServer() {
    start([this] { serve(); });
  }
  ~CutServer() { stop(); }
  CutServer(const CutServer&) = delete;
  CutServer& operator=(const CutServer&) = delete;

  std::atomic<bool> firstClosed{false};
  std::string first;   // what the first connection received before it was closed
  std::string second;  // the whole second request

 private:
  void serve() {
    int c1 = accept();
    if (c1 < 0) return;
    first = readUntil(c1, "\r\n\r\n", 8192);
    linger reset{1, 0};  // closed at once, as by a proxy that gave up
    ::setsockopt(c1, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(c1);
    firstClosed = true;

    int c2 = accept();
    if (c2 < 0) return;
    second = readRequest(c2);
    const std::string answer =
        R"({"data":{"recorded":true,"dry_run":false,"campaign":{"id":"c1","name":"Beta"},"environment":"",)"
        R"("summary":{"updated":1},"results":[{"test_identifier":"ex.Test0","reported":1,"status":"passed",)"
        R"("outcome":"updated","previous_status":"pending"}]}})";
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer.size()) +
        "\r\nConnection: close\r\n\r\n" + answer;
    ::send(c2, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c2);
  }
};

TEST(TestRunUploadTest, ARequestCutShortIsSentAgainWhole) {
  CutServer server;
  Client client = Client::New(server.url(), {WithToken("tok")});
  Ctx ctx = Context::background();
  TestRun run{.Source = "go-test", .Environment = "linux", .Results = {}};
  TestRunUpload upload(
      client, ctx, "p1", [&] { return run; }, 1024);

  TestRun whole = run;
  auto add = [&](int i) {
    TestRunResult r{"ex.Test" + std::to_string(i), i % 10 == 3 ? "failed" : "passed", "", i};
    upload.add(r);
    whole.Results.push_back(r);
  };
  int i = 0;
  for (; i < 100 || !server.firstClosed; ++i) {
    add(i);
    if (i >= 100) std::this_thread::sleep_for(1ms);
    ASSERT_LT(i, 20000) << "the first connection was never closed";
  }
  // More of the body after the close, which the streamed request can no longer send.
  for (int n = 0; n < 200; ++n, ++i) {
    add(i);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(upload.streaming());
  TestRunReport reply = upload.finish();

  EXPECT_EQ(server.first.rfind("POST /api/v1/products/p1/test-runs HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(server.first.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  ASSERT_EQ(server.second.rfind("POST /api/v1/products/p1/test-runs HTTP/1.1\r\n", 0), 0u);
  const std::string body = encodeTestRun(whole);
  EXPECT_NE(server.second.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  EXPECT_TRUE(server.second.substr(server.second.find("\r\n\r\n") + 4) == body) << "the body sent again differs";
  EXPECT_TRUE(reply.Recorded);
  ASSERT_NE(reply.Campaign, std::nullopt);
  EXPECT_EQ(reply.Campaign->Name, "Beta");
  ASSERT_EQ(reply.Results.size(), 1u);
  EXPECT_EQ(reply.Results[0].Outcome, "updated");
}

}  // namespace
}  // namespace trevok::client
