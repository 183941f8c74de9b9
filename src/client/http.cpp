#include "client/http.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "base/text.h"
#include "client/address.h"
#include "client/curl_loader.h"
#include "client/paths.h"

namespace trevok::client {

namespace {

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

// What the callbacks of one transfer share.
struct Transfer {
  const curl::Api& api;
  CURL* easy;
  const HTTP::Request& request;
  const Ctx& ctx;
  Response* response;
  uint64_t received = 0;  // decoded body bytes
  bool tooLarge = false;
  std::optional<std::chrono::steady_clock::time_point> bodyEnded{};  // of a bodySource
  std::exception_ptr thrown{};  // from the sink, the progress callback or the body source
};

size_t onRead(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  try {
    size_t got = t->request.bodySource(buf, size * n);
    if (got == 0) t->bodyEnded = std::chrono::steady_clock::now();
    return got;
  } catch (...) {
    t->thrown = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

// Room for a body that needs `need` bytes: doubling as a string would, except that the
// room jumps to the cap once it would pass half of it. The copy made when the body moves
// is then at most half the cap, and the room never grows past the cap.
size_t bodyRoom(size_t room, size_t need, uint64_t maxBody) {
  size_t want = std::max(need, room * 2);
  if (want > maxBody / 2) want = std::max(need, static_cast<size_t>(std::min<uint64_t>(maxBody, SIZE_MAX - 64)));
  return want + 64;  // the list reader's look-ahead past the end
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  // Counted after decoding, so that a small compressed answer cannot grow past the cap.
  if (bytes > t->request.maxBody - t->received) {
    t->tooLarge = true;
    return 0;
  }
  t->received += bytes;
  if (!t->request.sink) {
    std::string& body = t->response->Body;
    if (body.size() + bytes > body.capacity())
      body.reserve(bodyRoom(body.capacity(), body.size() + bytes, t->request.maxBody));
    body.append(data, bytes);
    return bytes;
  }
  try {
    if (t->response->StatusCode == 0) {
      long status = 0;
      t->api.getLong(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->response->StatusCode = static_cast<int>(status);
    }
    t->request.sink(*t->response, std::string_view(data, bytes));
  } catch (...) {
    t->thrown = std::current_exception();
    return 0;
  }
  return bytes;
}

// Room for the whole body at once when the answer names its length, so that a large
// list is not copied again and again while it arrives. The length is only a hint (a
// compressed answer grows when decoded), and a hostile one is not trusted beyond a cap.
// The spare bytes past the end let the list reader parse the body where it lies.
void reserveBody(std::string* body, std::string_view value, uint64_t maxBody) {
  constexpr size_t spare = 64;
  constexpr size_t cap = size_t{64} << 20;
  size_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return;
    n = n * 10 + static_cast<size_t>(c - '0');
    if (n > cap || n > maxBody) return;
  }
  if (!value.empty()) body->reserve(n + spare);
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  auto* headers = &t->response->Header;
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
    if (!t->request.sink && text::equalFold(name, "content-length"))
      reserveBody(&t->response->Body, value, t->request.maxBody);
    headers->fields.emplace_back(std::string(name), std::string(value));
  }
  return size * n;
}

// Aborts the transfer as soon as the context is cancelled, and reports progress.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx && t->ctx->cancelled()) return 1;
  if (t->request.progress) {
    try {
      t->request.progress(static_cast<uint64_t>(now), static_cast<uint64_t>(total));
    } catch (...) {
      t->thrown = std::current_exception();
      return 1;
    }
  }
  return 0;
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
  const curl::Api& api;
  curl_slist* list = nullptr;
  ~HeaderList() { api.slist_free_all(list); }
};

}  // namespace

std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : fields) {
    if (text::equalFold(k, name)) return v;
  }
  return "";
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields) {
    if (text::equalFold(k, name)) out.push_back(v);
  }
  return out;
}

// Whether the address names this machine (a loopback address or a localhost name).
bool onThisMachine(const std::string& url) {
  try {
    return isLocalHost(parseURL(url).hostname());
  } catch (const Error&) {
    return false;  // curl refuses it as well
  }
}

// One curl handle per HTTP object, reused for every request, so that its connection is
// kept alive between them; the multi handle holds the connection cache.
struct HTTP::Handles {
  const curl::Api& api;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  ~Handles() {
    if (easy) api.easy_cleanup(easy);
    if (multi) api.multi_cleanup(multi);
  }
};

HTTP::HTTP() {
  const curl::Api& api = curl::api();
  handles_.reset(new Handles{api});
  handles_->easy = api.easy_init();
  handles_->multi = api.multi_init();
  if (!handles_->easy || !handles_->multi) throw Error("initialise libcurl: out of memory");
  // A CA bundle named in the environment, as OpenSSL's tools and curl's own tool read it.
  caFile_ = env("SSL_CERT_FILE");
  if (caFile_.empty()) caFile_ = env("CURL_CA_BUNDLE");
  caPath_ = env("SSL_CERT_DIR");
}

HTTP::~HTTP() = default;

HTTP::Result HTTP::perform(const Ctx& ctx, const Request& req) {
  Result result;
  if (ctx && ctx->cancelled()) {
    result.failure = Failure::Cancelled;
    return result;
  }
  const curl::Api& api = handles_->api;
  CURL* easy = handles_->easy;
  CURLM* multi = handles_->multi;

  // Reset keeps the connection cache (held by the multi handle) but clears every option
  // of the previous request.
  api.easy_reset(easy);
  HeaderList headers{api};
  for (const auto& h : req.headers) {
    curl_slist* next = api.slist_append(headers.list, h.c_str());
    if (!next) throw Error("out of memory");
    headers.list = next;
  }
  char errorText[CURL_ERROR_SIZE] = {0};
  Transfer transfer{api, easy, req, ctx, &result.response};

  api.setPointer(easy, CURLOPT_URL, req.url.c_str());
  api.setPointer(easy, CURLOPT_HTTPHEADER, headers.list);
  api.setPointer(easy, CURLOPT_ERRORBUFFER, errorText);
  api.setLong(easy, CURLOPT_NOSIGNAL, 1L);
  api.setPointer(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is an answer like any other: following it could carry the token to
  // another host or from https to plain http.
  api.setLong(easy, CURLOPT_FOLLOWLOCATION, 0L);
  api.setLong(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  api.setLong(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile_.empty()) api.setPointer(easy, CURLOPT_CAINFO, caFile_.c_str());
  if (!caPath_.empty()) api.setPointer(easy, CURLOPT_CAPATH, caPath_.c_str());
  // Proxies come from the environment as curl reads them, except for a server on this
  // machine: plain HTTP is allowed there only because the request never leaves it.
  if (req.direct || onThisMachine(req.url)) api.setPointer(easy, CURLOPT_NOPROXY, "*");
  // A body made while it is sent may take as long as the work that makes it: its limit
  // runs from its end, checked below.
  if (!req.bodySource) api.setLong(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(req.limit.count()));
  // The path is already resolved; curl must not squash dot segments a second time.
  api.setLong(easy, CURLOPT_PATH_AS_IS, 1L);
  api.setPointer(easy, CURLOPT_ACCEPT_ENCODING, "");
  // Large answers (a test run's report, long lists) come in fewer, larger reads than with
  // curl's default of 16 KiB, each of which would wait on the sender.
  api.setLong(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
  api.setFunction(easy, CURLOPT_WRITEFUNCTION, onBody);
  api.setPointer(easy, CURLOPT_WRITEDATA, &transfer);
  api.setFunction(easy, CURLOPT_HEADERFUNCTION, onHeader);
  api.setPointer(easy, CURLOPT_HEADERDATA, &transfer);
  api.setLong(easy, CURLOPT_NOPROGRESS, 0L);
  api.setFunction(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  api.setPointer(easy, CURLOPT_XFERINFODATA, &transfer);
  Starts starts;
  api.setFunction(easy, CURLOPT_PREREQFUNCTION, onPrereq);
  api.setPointer(easy, CURLOPT_PREREQDATA, &starts);

  const std::string& m = req.method;
  if (m == "GET" && !req.body) {
    api.setLong(easy, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD" && !req.body) {
    api.setLong(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (req.bodySource) {
      api.setLong(easy, CURLOPT_POST, 1L);  // with no size set: chunked
      api.setFunction(easy, CURLOPT_READFUNCTION, onRead);
      api.setPointer(easy, CURLOPT_READDATA, &transfer);
      api.setLong(easy, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
    } else if (req.body) {
      api.setOffset(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
      api.setPointer(easy, CURLOPT_POSTFIELDS, req.body->data());
    } else if (m == "POST" || m == "PUT" || m == "PATCH") {
      // An empty body with "Content-Length: 0", as servers expect for these methods.
      api.setOffset(easy, CURLOPT_POSTFIELDSIZE_LARGE, 0);
      api.setPointer(easy, CURLOPT_POSTFIELDS, "");
    }
    api.setPointer(easy, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  // Driven through the multi interface so that a cancellation is seen within a few
  // milliseconds even while the server is silent (the progress callback covers the
  // time curl spends inside one step).
  CURLMcode mc = api.multi_add_handle(multi, easy);
  if (mc != CURLM_OK) throw Error(std::string("start request: ") + api.multi_strerror(mc));
  CURLcode code = CURLE_OK;
  bool done = false, cancelled = false, timedOut = false;
  while (!done) {
    if (ctx && ctx->cancelled()) {
      cancelled = true;
      break;
    }
    if (transfer.bodyEnded && req.limit.count() > 0 &&
        std::chrono::steady_clock::now() - *transfer.bodyEnded > req.limit) {
      timedOut = true;
      break;
    }
    int running = 0;
    mc = api.multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      snprintf(errorText, sizeof errorText, "%s", api.multi_strerror(mc));
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = api.multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        code = msg->data.result;
        done = true;
      }
    }
    if (!done) api.multi_poll(multi, nullptr, 0, 20, nullptr);
  }
  api.multi_remove_handle(multi, easy);
  api.setPointer(easy, CURLOPT_ERRORBUFFER, nullptr);  // errorText ends with this call

  if (transfer.thrown) std::rethrow_exception(transfer.thrown);
  if (starts.again && !cancelled) {
    result.failure = Failure::Other;
    result.message = "connection closed before an answer";
  } else if (cancelled || code == CURLE_ABORTED_BY_CALLBACK) {
    result.failure = Failure::Cancelled;
  } else if (timedOut) {
    result.failure = Failure::TimedOut;
    result.message = "no answer within " + std::to_string(req.limit.count()) + " ms of the end of the request";
  } else if (transfer.tooLarge) {
    result.failure = Failure::TooLarge;
    result.message = "response body larger than " + std::to_string(req.maxBody) + " bytes";
  } else if (code != CURLE_OK) {
    result.failure = code == CURLE_OPERATION_TIMEDOUT ? Failure::TimedOut : Failure::Other;
    result.message = errorText[0] ? errorText : api.easy_strerror(code);
  } else {
    long status = 0;
    api.getLong(easy, CURLINFO_RESPONSE_CODE, &status);
    result.response.StatusCode = static_cast<int>(status);
  }
  if (result.failure != Failure::None) result.response = Response{};
  return result;
}

Response HTTP::Get(const Ctx& ctx, Request request) {
  request.method = "GET";
  request.body.reset();
  Result r = perform(ctx, request);
  if (r.failure != Failure::None) throw failureError(r, request.method, request.url);
  return std::move(r.response);
}

Error failureError(const HTTP::Result& result, const std::string& method, const std::string& url) {
  const std::string shown = withoutUserInfo(url);
  if (result.failure == HTTP::Failure::Cancelled) return Error::transport(method, shown, Error::cancelled());
  return Error::transport(method, shown, Error(result.message));
}

}  // namespace trevok::client
