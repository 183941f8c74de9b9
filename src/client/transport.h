// The HTTP exchange under Client, on libcurl. Internal to the client library.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "client/client.h"

namespace trevok::client {

// One curl handle per client, reused for every request, so that its connection is kept
// alive between them. Certificate verification is always on; redirects are not followed.
struct Client::Transport {
  struct Request {
    const std::string& method;  // upper case
    const std::string& url;
    const std::vector<std::string>& headers;  // "Name: value"
    const std::optional<std::string>& body;
    std::chrono::milliseconds limit;  // for the whole exchange, body included
    bool direct;                      // bypass proxies: the server is this machine
  };

  enum class Failure { None, Cancelled, TimedOut, Other };

  struct Result {
    Failure failure = Failure::None;
    std::string message;  // curl's description of the failure
    Response response;
  };

  Transport();
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  Result perform(const Ctx& ctx, const Request& request);

 private:
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  std::string caFile_;
  std::string caPath_;
};

}  // namespace trevok::client
