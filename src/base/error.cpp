/*
 * Builds the program's errors as chains: a factory composes the full one-line text, links a copy
 * of the cause behind it and puts a class payload on the new outer link. Because the text is
 * finished when the error is made, printing it needs no walk along the chain. The class tests
 * further down do walk it, from the outside in, so wrapping an error in more context does not hide
 * its class.
 */
#include "base/error.h"

#include "base/quote.h"

namespace trevok {

// With StatusCode 404 and nothing else set this gives "Not Found (HTTP 404)"; a Code of "missing"
// turns the bracket into "(missing, HTTP 404)".
std::string APIError::text() const {
  std::string msg = Message.empty() ? statusText(StatusCode) : Message;
  if (!Code.empty()) return msg + " (" + Code + ", HTTP " + std::to_string(StatusCode) + ")";
  return msg + " (HTTP " + std::to_string(StatusCode) + ")";
}

Error::Error(std::string message) : text_(std::move(message)) {}

// The new link starts without a payload. The factories that need one set it after this call, and
// the cause keeps its own.
Error Error::wrap(const Error& cause, std::string before, std::string after) {
  Error e;
  // The cause is copied to the heap, so the caller's error may go out of scope. Its own cause is
  // held by a shared pointer, so the deeper links are shared rather than copied again.
  e.cause_ = std::make_shared<const Error>(cause);
  e.text_ = std::move(before) + cause.text_ + std::move(after);
  return e;
}

Error Error::wrapf(const Error& cause, const std::string& format) {
  // Splits at the first "%w": "read %w twice" gives "read " and " twice", the 2 stepping over the
  // marker. Any other percent sign is plain text.
  auto at = format.find("%w");
  if (at == std::string::npos) return wrap(cause, format + ": ");
  return wrap(cause, format.substr(0, at), format.substr(at + 2));
}

Error Error::api(APIError a) {
  Error e(a.text());
  e.payload_ = std::move(a);
  return e;
}

Error Error::transport(std::string method, std::string url, const Error& cause) {
  // The text is built from method and url before the next line moves them into the payload, so the
  // two steps cannot change places.
  Error e = wrap(cause, method + " " + url + ": ");
  e.payload_ = TransportError{std::move(method), std::move(url)};
  return e;
}

Error Error::notFound(std::string kind, std::string ref) {
  Error e("no " + kind + " matches " + quote(ref));
  e.payload_ = NotFoundError{std::move(kind), std::move(ref)};
  return e;
}

Error Error::ambiguous(std::string kind, std::string ref, std::vector<std::string> matches) {
  std::string labels;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (i) labels += ", ";
    labels += matches[i];
  }
  // Reads kind and ref while they still hold their values; the payload takes them over, with the
  // matches, on the next line.
  Error e(quote(ref) + " matches several " + kind + "s: " + labels);
  e.payload_ = AmbiguousError{std::move(kind), std::move(ref), std::move(matches)};
  return e;
}

Error Error::exit(int code, const Error& cause) {
  // Empty text around the cause leaves its message unchanged. Since find stops at the outermost
  // match, a code set here wins over an ExitCode deeper in the chain.
  Error e = wrap(cause, "");
  e.payload_ = ExitCode{code};
  return e;
}

Error Error::silent(int code) {
  Error e("exit " + std::to_string(code));
  e.payload_ = SilentExit{code};
  return e;
}

Error Error::cancelled() {
  Error e("context canceled");
  e.payload_ = Cancelled{};
  return e;
}

Error Error::decode(const Error& cause, const std::string& where) {
  Error e = wrap(cause, where + ": ");
  e.payload_ = DecodeError{};
  return e;
}

Error usageErr(const Error& cause) { return Error::exit(1, cause); }
Error usageErr(std::string message) { return Error::exit(1, Error(std::move(message))); }

bool isNotFound(const Error& e) {
  if (e.find<NotFoundError>()) return true;
  // Looks at the outermost APIError alone: a 404 wrapped beneath an APIError with another status
  // does not count.
  auto a = e.find<APIError>();
  return a && a->StatusCode == 404;
}

bool isAPIError(const Error& e) { return e.find<APIError>() != nullptr || e.find<TransportError>() != nullptr; }

std::string statusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace trevok
