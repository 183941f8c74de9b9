#include "client/transport.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/memory.h"

namespace trevok::client {

namespace {

// libcurl's global start-up loads the TLS library, which costs time that commands
// without a server (version, help) should not pay; so it runs with the first client.
void initCurl() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) throw Error(std::string("initialise libcurl: ") + curl_easy_strerror(code));
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Where the header callback writes: the header fields, and the body to size ahead.
struct Received {
  Headers* headers;
  std::string* body;
};

// Room for the whole body at once when the answer names its length, so that a large
// list is not copied again and again while it arrives. The length is only a hint (a
// compressed answer grows when decoded), and a hostile one is not trusted beyond a cap.
// The spare bytes past the end let the list reader parse the body where it lies.
void reserveBody(std::string* body, std::string_view value) {
  constexpr size_t spare = 64;
  constexpr size_t cap = size_t{64} << 20;
  size_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return;
    n = n * 10 + static_cast<size_t>(c - '0');
    if (n > cap) return;
  }
  if (!value.empty()) {
    body->reserve(n + spare);
    platform::preferHugePages(body->data(), body->capacity());
  }
}

bool isContentLength(std::string_view name) {
  constexpr std::string_view want = "content-length";
  if (name.size() != want.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* received = static_cast<Received*>(user);
  auto* headers = received->headers;
  std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: what came before belonged to an interim answer (100 Continue)
    // or to a proxy's CONNECT answer.
    headers->fields.clear();
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!headers->fields.empty()) {  // obsolete line folding
      auto& value = headers->fields.back().second;
      value += ' ';
      value += trimBlanks(line);
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    auto name = line.substr(0, colon);
    auto value = trimBlanks(line.substr(colon + 1));
    if (isContentLength(name)) reserveBody(received->body, value);
    headers->fields.emplace_back(std::string(name), std::string(value));
  }
  return size * n;
}

// Aborts the transfer as soon as the context is cancelled.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const Ctx& ctx = *static_cast<const Ctx*>(user);
  return ctx && ctx->cancelled() ? 1 : 0;
}

// curl sends a request again by itself when a reused connection dies before any answer,
// a write included. Each attempt must reach the server at most once, so that the retry
// policy alone decides: a second start of the same transfer is aborted.
struct Starts {
  int count = 0;
  bool again = false;
};

int onPrereq(void* user, char*, char*, int, int) {
  auto* starts = static_cast<Starts*>(user);
  if (++starts->count == 1) return CURL_PREREQFUNC_OK;
  starts->again = true;
  return CURL_PREREQFUNC_ABORT;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

Client::Transport::Transport() {
  initCurl();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (!easy_ || !multi_) {
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    throw Error("initialise libcurl: out of memory");
  }
  // A CA bundle named in the environment, as OpenSSL's tools and curl's own tool read it.
  caFile_ = env("SSL_CERT_FILE");
  if (caFile_.empty()) caFile_ = env("CURL_CA_BUNDLE");
  caPath_ = env("SSL_CERT_DIR");
}

Client::Transport::~Transport() {
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
}

Client::Transport::Result Client::Transport::perform(const Ctx& ctx, const Request& req) {
  Result result;
  if (ctx && ctx->cancelled()) {
    result.failure = Failure::Cancelled;
    return result;
  }

  // Reset keeps the connection cache (held by the multi handle) but clears every option
  // of the previous request.
  curl_easy_reset(easy_);
  HeaderList headers;
  for (const auto& h : req.headers) {
    curl_slist* next = curl_slist_append(headers.list, h.c_str());
    if (!next) throw Error("out of memory");
    headers.list = next;
  }
  char errorText[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(easy_, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is an answer like any other: following it could carry the token to
  // another host or from https to plain http.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile_.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, caFile_.c_str());
  if (!caPath_.empty()) curl_easy_setopt(easy_, CURLOPT_CAPATH, caPath_.c_str());
  // Proxies come from the environment as curl reads them, except for a server on this
  // machine: plain HTTP is allowed there only because the request never leaves it.
  if (req.direct) curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(req.limit.count()));
  // The path is already resolved; curl must not squash dot segments a second time.
  curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &result.response.Body);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeader);
  Received received{&result.response.Header, &result.response.Body};
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &ctx);
  Starts starts;
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, onPrereq);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, &starts);

  const std::string& m = req.method;
  if (m == "GET" && !req.body) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD" && !req.body) {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else {
    if (req.body) {
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, req.body->data());
    } else if (m == "POST" || m == "PUT" || m == "PATCH") {
      // An empty body with "Content-Length: 0", as servers expect for these methods.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
    }
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  // Driven through the multi interface so that a cancellation is seen within a few
  // milliseconds even while the server is silent (the progress callback covers the
  // time curl spends inside one step).
  CURLMcode mc = curl_multi_add_handle(multi_, easy_);
  if (mc != CURLM_OK) throw Error(std::string("start request: ") + curl_multi_strerror(mc));
  CURLcode code = CURLE_OK;
  bool done = false, cancelled = false;
  while (!done) {
    if (ctx && ctx->cancelled()) {
      cancelled = true;
      break;
    }
    int running = 0;
    mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      snprintf(errorText, sizeof errorText, "%s", curl_multi_strerror(mc));
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        code = msg->data.result;
        done = true;
      }
    }
    if (!done) curl_multi_poll(multi_, nullptr, 0, 20, nullptr);
  }
  curl_multi_remove_handle(multi_, easy_);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);  // errorText ends with this call

  if (starts.again && !cancelled) {
    result.failure = Failure::Other;
    result.message = "connection closed before an answer";
  } else if (cancelled || code == CURLE_ABORTED_BY_CALLBACK) {
    result.failure = Failure::Cancelled;
  } else if (code != CURLE_OK) {
    result.failure = code == CURLE_OPERATION_TIMEDOUT ? Failure::TimedOut : Failure::Other;
    result.message = errorText[0] ? errorText : curl_easy_strerror(code);
  } else {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    result.response.StatusCode = static_cast<int>(status);
  }
  return result;
}

}  // namespace trevok::client
