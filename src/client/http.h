// One HTTP exchange on libcurl, for the API client and for plain downloads: certificate
// verification always on, proxies from the environment (never for an address on this
// machine), redirects not followed, the context's cancellation seen within milliseconds,
// a time limit, a cap on the decoded size of the answer, and one kept-alive connection
// per HTTP object.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace trevok::client {

// Response header fields in the order received; names compare ignoring case.
struct Headers {
  std::vector<std::pair<std::string, std::string>> fields;
  // The first value of the field, or "" when absent.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
};

struct Response {
  int StatusCode = 0;
  Headers Header;
  std::string Body;  // empty when the body went to a sink
};

// The default cap on an answer's body after decoding (gzip, deflate, br, zstd): a small
// compressed answer must not grow without bound in memory.
inline constexpr uint64_t kDefaultMaxBody = uint64_t{1} << 30;

class HTTP {
 public:
  // Receives the body as it arrives, after decoding, in pieces; head holds the status
  // and the header fields (its Body stays empty). It may throw: the transfer stops and
  // perform rethrows.
  using Sink = std::function<void(const Response& head, std::string_view piece)>;
  // Bytes received so far and the expected total (0 when unknown), as they travel (before
  // decoding). It may throw, as a sink may.
  using Progress = std::function<void(uint64_t received, uint64_t total)>;
  // A request body made while it is sent (chunked transfer encoding): called on the
  // thread of perform, it puts up to n bytes into buf, waiting until it has some, and
  // returns how many; 0 ends the body. It throws to abandon the request before its end,
  // so that the server never gets a complete request (perform rethrows).
  using BodySource = std::function<size_t(char* buf, size_t n)>;

  struct Request {
    std::string method = "GET";  // upper case
    std::string url;
    std::vector<std::string> headers;      // "Name: value"; "Name:" removes one curl would add
    std::optional<std::string_view> body;  // sent as is; must outlive perform
    BodySource bodySource;                 // instead of body
    std::chrono::milliseconds limit{0};    // for the whole exchange, body included (a
                                           // bodySource's: from its end); 0 = none
    bool direct = false;                   // bypass proxies: the server is this machine
    uint64_t maxBody = kDefaultMaxBody;    // decoded bytes; one more fails with TooLarge
    Sink sink;                             // none: the body is kept in Response::Body
    Progress progress;
  };

  enum class Failure {
    None,
    Cancelled,  // the context ended
    TimedOut,   // the request's limit passed
    TooLarge,   // the body passed maxBody
    Other,      // connection, TLS, protocol: what curl reports
  };

  struct Result {
    Failure failure = Failure::None;
    std::string message;  // what went wrong, for every failure but Cancelled
    Response response;    // complete only without failure
  };

  // Loads libcurl on first use; a load failure throws an Error of class TransportError.
  HTTP();
  ~HTTP();
  HTTP(const HTTP&) = delete;
  HTTP& operator=(const HTTP&) = delete;

  // One attempt, never repeated: a kept-alive connection that dies before the answer is
  // a failure, not sent again. Throws only what a sink or progress callback threw, and
  // errors of libcurl itself (out of memory).
  Result perform(const Ctx& ctx, const Request& request);

  // A GET of url: the answer whatever its status; a failure is an Error of class
  // TransportError ("GET url: cause"), a cancellation with class Cancelled too.
  Response Get(const Ctx& ctx, Request request);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::string caFile_;
  std::string caPath_;
};

// The error of a failed result, as the API client and Get report it: class TransportError
// with the method and the address (without its user information), and class Cancelled
// for a cancellation.
Error failureError(const HTTP::Result& result, const std::string& method, const std::string& url);

}  // namespace trevok::client
