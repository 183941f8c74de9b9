#include "fake_server/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <list>
#include <memory>
#include <stdexcept>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace trevok::fake {
namespace {

constexpr int kReadTimeoutMs = 30000;  // inside one request
constexpr int kIdleTimeoutMs = 60000;  // between requests of a kept-alive connection

struct ConnectionState {
  int id = 0;
  bool drop = false;
};

thread_local ConnectionState* tlState = nullptr;
thread_local int tlAcceptedId = 0;
thread_local bool tlLengthAdded = false;

// A request without Content-Length or chunked encoding has no body (RFC 9112 6.3), but
// cpp-httplib would read one until the peer closes; say so explicitly.
void addMissingLength(httplib::Request& req) {
  tlLengthAdded = !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding");
  if (tlLengthAdded) req.set_header("Content-Length", "0");
}

bool waitReadable(int sock, SSL* ssl, int timeoutMs) {
  if (ssl && SSL_pending(ssl) > 0) return true;
  pollfd p{sock, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

void addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  }
  ip = buf;
}

// One connection's byte stream, plain or TLS. Writes stop once the handler dropped the
// connection, so nothing of the answer reaches the client.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, SSL* ssl, ConnectionState& state) : sock_(sock), ssl_(ssl), state_(state) {}

  bool is_readable() const override { return waitReadable(sock_, ssl_, kReadTimeoutMs); }

  bool is_writable() const override {
    if (state_.drop) return false;
    pollfd p{sock_, POLLOUT, 0};
    return ::poll(&p, 1, kReadTimeoutMs) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    int n = static_cast<int>(std::min<size_t>(size, INT_MAX));
    if (ssl_) {
      int r = SSL_read(ssl_, ptr, n);
      if (r > 0) return r;
      return SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    for (;;) {
      ssize_t r = ::recv(sock_, ptr, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (state_.drop) return -1;
    int n = static_cast<int>(std::min<size_t>(size, INT_MAX));
    if (ssl_) {
      int r = SSL_write(ssl_, ptr, n);
      return r > 0 ? r : -1;
    }
    for (;;) {
      ssize_t r = ::send(sock_, ptr, n, MSG_NOSIGNAL);
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
  }

  socket_t socket() const override { return sock_; }

 private:
  int sock_;
  SSL* ssl_;
  ConnectionState& state_;
};

// One thread per connection: a kept-alive connection holds its thread while idle, and a
// fixed pool would make later connections wait behind idle ones. The number is taken here,
// on the accepting thread, so the count is current as soon as accept() returned.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::atomic<int>& counter) : counter_(counter) {}

  void enqueue(std::function<void()> fn) override {
    reap();
    int id = ++counter_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([fn = std::move(fn), done, id] {
                          // A peer that went away must not kill the process through a
                          // write on the socket (TLS writes do not take MSG_NOSIGNAL).
                          sigset_t set;
                          sigemptyset(&set);
                          sigaddset(&set, SIGPIPE);
                          pthread_sigmask(SIG_BLOCK, &set, nullptr);
                          tlAcceptedId = id;
                          fn();
                          done->store(true);
                        }),
                        done});
  }

  void shutdown() override {
    for (auto& t : threads_) t.thread.join();
    threads_.clear();
  }

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void reap() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::atomic<int>& counter_;
  std::list<Running> threads_;
};

}  // namespace

ConnectionServer::ConnectionServer(const std::string& certFile, const std::string& keyFile) {
  new_task_queue = [this] { return new ConnectionThreads(accepted_); };
  set_read_timeout(kReadTimeoutMs / 1000);
  set_write_timeout(kReadTimeoutMs / 1000);
  set_keep_alive_timeout(kIdleTimeoutMs / 1000);
  set_keep_alive_max_count(1000000);
  if (certFile.empty() && keyFile.empty()) return;

  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_) throw std::runtime_error("fake server: cannot create a TLS context");
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx_) != 1) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    throw std::runtime_error("fake server: cannot load certificate " + certFile + " with key " + keyFile);
  }
}

ConnectionServer::~ConnectionServer() {
  if (ctx_) SSL_CTX_free(ctx_);
}

void ConnectionServer::closeAll() {
  std::lock_guard lock(mu_);
  closing_ = true;
  for (auto sock : open_) ::shutdown(sock, SHUT_RDWR);
}

int ConnectionServer::currentConnection() { return tlState ? tlState->id : 0; }

bool ConnectionServer::lengthWasAdded() { return tlLengthAdded; }

void ConnectionServer::dropCurrentConnection() {
  if (tlState) tlState->drop = true;
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  // Headers and body go out in separate writes; without this, Nagle's algorithm and the
  // peer's delayed acknowledgement add some 40 ms to every kept-alive request.
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ConnectionState state;
  state.id = tlAcceptedId;
  tlState = &state;
  bool serve = true;
  {
    std::lock_guard lock(mu_);
    if (closing_)
      serve = false;
    else
      open_.insert(sock);
  }

  SSL* ssl = nullptr;
  bool handshake = true;
  if (serve && ctx_) {
    ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, sock);
    handshake = ssl && SSL_accept(ssl) == 1;
    ERR_clear_error();
  }
  if (serve && handshake) {
    ConnectionStream stream(sock, ssl, state);
    // A peer that closed its end shows as readable; the request line then fails to read.
    while (!closing_ && waitReadable(sock, ssl, kIdleTimeoutMs)) {
      bool closed = false;
      bool ok = process_request(stream, false, closed, addMissingLength);
      if (!ok || closed || state.drop) break;
    }
  }
  if (ssl) {
    if (handshake && !state.drop) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  {
    std::lock_guard lock(mu_);
    open_.erase(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  tlState = nullptr;
  return true;
}

}  // namespace trevok::fake
