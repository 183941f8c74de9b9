// The fake Trevok server: a test double of the server's REST API on 127.0.0.1, with an
// in-memory product store seeded from JSON, a log of every request and TCP connection,
// and scripted answers for fault tests. Its rules are in tests/fake_server/README.md.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trevok::fake {

// One request as it arrived, in arrival order.
struct LoggedRequest {
  std::string method;                          // as received ("GET", "PATCH", ...)
  std::string path;                            // without the query, as received: percent-encoding is kept
  std::string rawQuery;                        // as received, without the "?"
  std::map<std::string, std::string> query;    // decoded ("+" is a blank); first value of a repeated key
  std::map<std::string, std::string> headers;  // names lower-cased; repeated headers joined by ", "
  std::string body;
  int connection = 0;  // the TCP connection it came on (1, 2, ... in order of acceptance)

  // "METHOD path" plus "?rawQuery" when there is a query: handy for asserting call order.
  std::string line() const;
};

// A canned answer that takes precedence over the store (and over the token check). A test
// that scripts an answer expects it to be used: the server's destructor fails the running
// test for every answer left over (see FakeServer::unusedScripts).
struct Scripted {
  int status = 200;
  std::map<std::string, std::string> headers{};  // Content-Type defaults to application/json
  std::string body{};                            // sent as is
  int delayMs = 0;                               // wait before answering (or dropping)
  bool drop = false;                             // close the connection without an answer
  int times = -1;                                // requests it answers; -1 = all
  bool mayGoUnused = false;                      // not reported when it answers nothing (see unusedScripts)
};

struct Options {
  bool https = false;
  std::string certFile{}, keyFile{};  // empty with https: the test certificate under tests/data/tls
  int port = 0;                       // 0 = ephemeral
  std::string now{};                  // fixed created_at/updated_at of new items; empty = current UTC time
  std::string logFile{};              // when set, each request's line() is appended to it as it arrives
};

class FakeServer {
 public:
  explicit FakeServer(nlohmann::json seed, Options opts = {});
  ~FakeServer();  // stops, and adds a test failure listing unusedScripts() when there are any
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  void start();  // listens on 127.0.0.1; returns when connections are served (once per server)
  void stop();   // closes every open connection and waits for the threads; idempotent

  std::string url() const;  // "http://127.0.0.1:PORT" or "https://localhost:PORT"
  int port() const;

  std::vector<LoggedRequest> requests() const;
  std::vector<std::string> lines() const;  // LoggedRequest::line() of every request
  void clearLog();
  int connections() const;  // TCP connections accepted so far (not reset by clearLog)

  // Queue a canned answer for METHOD (any letter case; "*" = any method) and a path under
  // /api/v1 ("/products/p1/requirements") or full ("/api/v1/products/p1/requirements").
  // A path segment "*" matches any one segment. A path with "?query" matches only requests
  // with exactly those (decoded) query values; without it any query matches. The first
  // queued answer that matches and has requests left answers.
  void script(const std::string& method, const std::string& path, Scripted answer);
  void clearScripts();  // the unused ones among them stay in unusedScripts()
  // The scripted answers not used up, as "METHOD path: ..." texts: one with a count
  // (`times`) that answered fewer requests, one without that answered none. Answers marked
  // mayGoUnused are left out.
  std::vector<std::string> unusedScripts() const;

  // Thread-safe access to the store (the normalized seed). Items added here without an id
  // or identifier get them when fn returns.
  void withStore(const std::function<void(nlohmann::json&)>& fn);
  nlohmann::json store() const;  // a copy

  static nlohmann::json loadSeed(const std::string& file);  // throws std::runtime_error
  static std::string dataDir();                             // tests/data of the source tree
  static std::string testCAFile();                          // tests/data/tls/ca.crt: trust it to reach the https mode

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevok::fake
