// The one error type of the program. An Error carries its own text, an optional wrapped
// cause and an optional class payload; the text of a wrapping error reads as one line
// ("context: cause"). Callers ask whether a class sits anywhere in the chain instead of
// comparing texts.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trevok {

// An error answer of the server.
struct APIError {
  int StatusCode = 0;
  std::string Code;
  std::string Message;
  std::string text() const;
};

// A failure to get an answer at all. The cause is the wrapped error of the chain.
struct TransportError {
  std::string Method;
  std::string URL;
};

struct NotFoundError {
  std::string Kind;
  std::string Ref;
};

struct AmbiguousError {
  std::string Kind;
  std::string Ref;
  std::vector<std::string> Matches;
};

// An error that decides the exit code; its text is the wrapped error's text.
struct ExitCode {
  int code = 1;
};

// Exit with this code and print nothing: the command has said what it had to say.
struct SilentExit {
  int code = 0;
};

// The operation was cancelled (interrupt, termination).
struct Cancelled {};

// The server's answer could not be read (not JSON, no data envelope, wrong shape).
struct DecodeError {};

// The client refused to send credentials over plain HTTP to a non-local host.
struct PlainHTTPRefused {};

class Error : public std::exception {
 public:
  using Payload = std::variant<std::monostate, APIError, TransportError, NotFoundError, AmbiguousError, ExitCode,
                               SilentExit, Cancelled, PlainHTTPRefused, DecodeError>;

  // A plain error with a message.
  explicit Error(std::string message);

  // Wraps a cause: the text is before + cause text + after.
  static Error wrap(const Error& cause, std::string before, std::string after = {});
  // Wraps with a Go-style format holding one "%w" where the cause's text goes,
  // e.g. "save credentials: %w". A format without "%w" puts the cause last after ": ".
  static Error wrapf(const Error& cause, const std::string& format);

  static Error api(APIError e);
  static Error transport(std::string method, std::string url, const Error& cause);
  static Error notFound(std::string kind, std::string ref);
  static Error ambiguous(std::string kind, std::string ref, std::vector<std::string> matches);
  static Error exit(int code, const Error& cause);
  static Error silent(int code);
  static Error cancelled();
  // An answer that could not be read: "where: cause".
  static Error decode(const Error& cause, const std::string& where);
  // Adds a class payload to a plain error (for classes without fields of their own).
  template <class T>
  static Error tagged(std::string message, T payload) {
    Error e(std::move(message));
    e.payload_ = std::move(payload);
    return e;
  }

  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }
  const Payload& payload() const { return payload_; }

  // The first payload of type T in the chain, starting with this error.
  template <class T>
  const T* find() const {
    for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
      if (auto p = std::get_if<T>(&e->payload_)) return p;
    }
    return nullptr;
  }

 private:
  Error() = default;
  std::string text_;
  std::shared_ptr<const Error> cause_;
  Payload payload_;
};

// Usage error: wraps with exit code 1.
Error usageErr(const Error& cause);
Error usageErr(std::string message);

inline const APIError* findAPIError(const Error& e) { return e.find<APIError>(); }
bool isNotFound(const Error& e);  // NotFoundError or APIError 404
bool isAPIError(const Error& e);  // APIError or TransportError
inline bool isCancelled(const Error& e) { return e.find<Cancelled>() != nullptr; }

// The standard reason phrase of an HTTP status ("Not Found"), or "" when unknown.
std::string statusText(int status);

}  // namespace trevok
