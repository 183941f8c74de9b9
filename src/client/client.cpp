#include "client/client.h"

#include <cctype>
#include <thread>

#include "base/jsonbytes.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/utf8.h"
#include "client/address.h"
#include "client/paths.h"

namespace trevok::client {

namespace {

// A method name is an HTTP token; anything else could split the request line.
bool validMethod(std::string_view m) {
  if (m.empty()) return false;
  for (unsigned char c : m) {
    if (!std::isalnum(c) && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Control characters (tab aside) in a header value could add header lines of their own.
bool validHeaderValue(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Retry-After as a whole number of seconds from 0 to 60; anything else (a date, a
// negative or larger number) is not used.
std::optional<std::chrono::seconds> retryAfter(const std::string& value) {
  auto v = text::trimSpace(value);
  if (v.empty() || v.size() > 2) return std::nullopt;
  int n = 0;
  for (char c : v) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > 60) return std::nullopt;
  return std::chrono::seconds(n);
}

// The text of a JSON library error without its "[json.exception...] " tag.

}  // namespace

struct Client::Attempt {
  std::optional<Response> response;
  std::optional<Error> error;
  bool retryable = false;  // a transport failure other than a time-out or cancellation
};

std::chrono::nanoseconds defaultBackoff(int attempt) {
  const std::chrono::nanoseconds cap = std::chrono::seconds(8);
  if (attempt < 0 || attempt >= 5) return cap;  // 500 ms << 5 is already above the cap
  return std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(500) * (1 << attempt), cap);
}

Option WithToken(std::string token) {
  return [token = std::move(token)](Client& c) { c.token_ = token; };
}

Option WithUserAgent(std::string userAgent) {
  return [userAgent = std::move(userAgent)](Client& c) { c.userAgent_ = userAgent; };
}

Option WithAllowHTTP() {
  return [](Client& c) { c.insecure_ = true; };
}

Option WithWait(std::function<bool(const Ctx&, std::chrono::nanoseconds)> wait) {
  return [wait = std::move(wait)](Client& c) { c.wait_ = wait; };
}

Client::Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Client Client::New(const std::string& server, const std::vector<Option>& options) {
  Client c;
  c.base_ = NormalizeServer(server);
  for (const auto& option : options) {
    if (option) option(c);
  }
  URL u = parseURL(c.base_);
  c.local_ = isLocalHost(u.hostname());
  if (u.scheme == "http" && !c.insecure_ && !c.local_) {
    throw Error::tagged(
        "refusing to send credentials over plain HTTP to a non-local server; use https:// (or allow plain HTTP "
        "explicitly)",
        PlainHTTPRefused{});
  }
  return c;
}

std::string Client::Server() const { return base_; }

Client::Attempt Client::once(const Ctx& ctx, const std::string& method, const std::string& url,
                             std::string_view contentType, const std::optional<std::string>& body,
                             const HTTP::BodySource* stream) const {
  Attempt a;
  // The header values are never quoted in the error: one of them is the token.
  if (!validHeaderValue(token_) || !validHeaderValue(userAgent_)) {
    const char* field = validHeaderValue(token_) ? "User-Agent" : "Authorization";
    a.error = Error::transport(method, url, Error(std::string("invalid header field value for ") + quote(field)));
    return a;
  }
  std::vector<std::string> headers{"Accept: application/json"};
  if ((body || stream) && !contentType.empty()) {
    headers.push_back("Content-Type: " + std::string(contentType));
  } else {
    headers.push_back("Content-Type:");  // keeps curl from adding a form type of its own
  }
  headers.push_back("Expect:");  // no 100-continue round trip for larger bodies
  if (!userAgent_.empty()) headers.push_back("User-Agent: " + userAgent_);
  if (!token_.empty()) headers.push_back("Authorization: Bearer " + token_);

  if (!http_) http_ = std::make_unique<HTTP>();
  HTTP::Request request;
  request.method = method;
  request.url = url;
  request.headers = std::move(headers);
  if (body) request.body = *body;
  if (stream) request.bodySource = *stream;
  request.limit = attemptLimit_;
  request.direct = local_;
  request.maxBody = maxBody_;
  auto result = http_->perform(ctx, request);
  switch (result.failure) {
    case HTTP::Failure::None: a.response = std::move(result.response); break;
    case HTTP::Failure::Cancelled:
    case HTTP::Failure::TimedOut:
    // A second try of an answer too large would fetch it again, to the same end.
    case HTTP::Failure::TooLarge: a.error = failureError(result, method, url); break;
    case HTTP::Failure::Other:
      a.error = failureError(result, method, url);
      a.retryable = true;
      break;
  }
  return a;
}

Response Client::send(const Ctx& ctx, std::string_view method, std::string_view path, std::string_view contentType,
                      const std::optional<std::string>& body, const HTTP::BodySource* stream) const {
  std::string url = resolveAPIPath(base_, std::string(path));
  std::string m(method);
  for (auto& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (m.empty()) m = "GET";
  if (!validMethod(m)) throw Error("invalid method " + quote(method));
  const bool safe = m == "GET" || m == "HEAD" || m == "OPTIONS";
  // An interrupt now cancels the request, rather than ending the process. Not so for a body
  // made while it is sent: it comes from work still under way (a report being read, whose
  // reading an interrupt would not stop), so the process ends at once, as it would without
  // the request, and the server, which never had the whole body, records nothing.
  std::optional<Context::Watch> watching;
  if (!stream) watching.emplace(ctx.get());

  auto finish = [](Attempt& a) -> Response {
    if (a.error) throw *a.error;
    return std::move(*a.response);
  };
  for (int n = 0;; ++n) {
    Attempt a = once(ctx, m, url, contentType, body, stream);
    // A body made while it was sent cannot be sent again.
    if (!safe || stream || n >= maxRetries_ || (ctx && ctx->cancelled())) return finish(a);

    std::optional<std::chrono::nanoseconds> delay;
    if (a.error) {
      if (a.retryable) delay = backoff_(n);
    } else {
      int s = a.response->StatusCode;
      if (s == 429 || s == 502 || s == 503 || s == 504) {
        auto after = retryAfter(a.response->Header.Get("Retry-After"));
        delay = after ? std::chrono::nanoseconds(*after) : backoff_(n);
      }
    }
    if (!delay) return finish(a);

    bool waited = wait_ ? wait_(ctx, *delay)
                  : ctx ? ctx->sleepFor(*delay)
                        : (std::this_thread::sleep_for(*delay), true);
    if (!waited) {
      if (a.error) throw Error::cancelled();
      return std::move(*a.response);
    }
  }
}

void Client::Do(const Ctx& ctx, std::string_view method, std::string_view path,
                const std::optional<nlohmann::ordered_json>& body, const Decoder& decode, const BodyDecoder& fast,
                Strings strings) const {
  std::optional<std::string> bytes;
  if (body) {
    try {
      // Invalid UTF-8 in a text is sent as U+FFFD rather than failing the request, unless
      // the bytes are the content.
      bytes = strings == Strings::KeepBytes
                  ? jsonbytes::dump(*body)
                  : body->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const std::exception& e) {
      throw Error::wrapf(Error(text::jsonErrorText(e)), "encode request: %w");
    }
  }
  exchange(ctx, method, path, std::move(bytes), decode, fast, strings);
}

void Client::exchange(const Ctx& ctx, std::string_view method, std::string_view path, std::optional<std::string> bytes,
                      const Decoder& decode, const BodyDecoder& fast, Strings strings) const {
  Response r = send(ctx, method, path, bytes ? "application/json" : "", bytes);
  bytes.reset();  // a large request is not kept while its answer is read
  decodeAnswer(r, method, path, decode, fast, strings);
}

void Client::decodeAnswer(Response& r, std::string_view method, std::string_view path, const Decoder& decode,
                          const BodyDecoder& fast, Strings strings) {
  if (r.StatusCode < 200 || r.StatusCode > 299) throw Error::api(ParseError(r));
  if (!decode || r.StatusCode == 204 || text::trimSpace(r.Body).empty()) return;

  // The fast reader refuses text that is not UTF-8, so it reads the body as it came.
  if (fast && fast(r.Body)) return;
  const bool keep = strings == Strings::KeepBytes;
  if (!keep && !utf8::isValid(r.Body)) r.Body = utf8::valid(r.Body);

  const std::string where = "decode response from " + std::string(method) + " " + std::string(path);
  nlohmann::json doc;
  try {
    doc = keep ? jsonbytes::parse(r.Body) : nlohmann::json::parse(r.Body);
  } catch (const nlohmann::json::exception& e) {
    throw Error::decode(Error(text::jsonErrorText(e)), where);
  }
  if (!doc.is_null() && !doc.is_object()) {
    throw Error::decode(Error(std::string("want a JSON object with the key data, got ") + doc.type_name()), where);
  }
  auto data = doc.is_object() ? doc.find("data") : doc.end();
  if (doc.is_null() || data == doc.end()) throw Error::decode(Error("missing data envelope"), where);
  if (data->is_null()) return;  // the destination keeps its zero value
  try {
    decode(*data);
  } catch (const Error& e) {
    throw Error::decode(e, where);
  } catch (const nlohmann::json::exception& e) {
    throw Error::decode(Error(text::jsonErrorText(e)), where);
  }
}

Response Client::Raw(const Ctx& ctx, std::string_view method, std::string_view path, std::string_view contentType,
                     const std::optional<std::string>& body) const {
  return send(ctx, method, path, contentType, body);
}

}  // namespace trevok::client
