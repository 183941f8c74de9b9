// The HTTP server under the fake: cpp-httplib parses requests and writes answers, but the
// connection loop is ours, so that every accepted TCP connection gets a number, a handler
// can drop its connection without an answer, and stop() ends idle keep-alive connections
// at once instead of waiting for their time-out.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include <httplib.h>

namespace trevok::fake {

class ConnectionServer : public httplib::Server {
 public:
  // With certificate and key files the connections speak TLS; throws when they do not load.
  ConnectionServer(const std::string& certFile = {}, const std::string& keyFile = {});
  ~ConnectionServer() override;

  int accepted() const { return accepted_.load(); }

  // Shut down every open connection and refuse to serve new requests (before stop()).
  void closeAll();

  // For handlers, on the connection's own thread: its number, and a request that the
  // connection be closed without writing the answer.
  static int currentConnection();
  static void dropCurrentConnection();
  // Whether the current request came without Content-Length and the server added "0".
  static bool lengthWasAdded();

 private:
  bool process_and_close_socket(socket_t sock) override;

  SSL_CTX* ctx_ = nullptr;
  std::atomic<int> accepted_{0};
  std::atomic<bool> closing_{false};
  std::mutex mu_;
  std::set<socket_t> open_;
};

}  // namespace trevok::fake
