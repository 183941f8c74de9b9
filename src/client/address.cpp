/*
 * Splits absolute URLs into parts, writes them back, and reduces a server address to one canonical
 * form. parseURL cuts the text from the outside in, first fragment, then scheme, query, path and
 * user part, and checks what remains as the host. The path is held decoded and encoded again by
 * str(), while the other parts are kept as text. NormalizeServer builds on both: it parses, edits
 * the parts and writes them out, so different spellings of one server give the same string.
 */
#include "client/address.h"

#include <algorithm>
#include <cctype>

#include "base/error.h"
#include "base/quote.h"
#include "base/text.h"

namespace trevok::client {

namespace {

// Gives -1 for anything but a hex digit, which unescape uses as its validity test.
int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; throws the reason text on a bad escape.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist before they are read. A cut-off escape such as "%4" at the end is
    // reported with what is there.
    if (i + 2 >= s.size() || unhex(s[i + 1]) < 0 || unhex(s[i + 2]) < 0) {
      std::string bad = s.substr(i, std::min<size_t>(3, s.size() - i));
      // A plain string rather than an Error: parseURL catches it and adds the address to the
      // message.
      throw std::string("invalid URL escape " + quote(bad));
    }
    out += static_cast<char>(unhex(s[i + 1]) * 16 + unhex(s[i + 2]));
    i += 2;
  }
  return out;
}

}  // namespace

// Works byte by byte, so a UTF-8 character of two bytes becomes two escapes; a space becomes %20.
std::string escapePath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (text::isPathChar(c)) {
      out += static_cast<char>(c);
    } else {
      text::appendPercent(out, c);
    }
  }
  return out;
}

std::string URL::hostname() const {
  if (!host.empty() && host[0] == '[') {
    // An IPv6 address has colons of its own, so the brackets mark its end: "[::1]:8080" gives
    // "::1".
    auto end = host.find(']');
    return host.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  auto colon = host.rfind(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

std::string URL::port() const {
  // For a bracketed host the search starts at the closing bracket, past the colons of the address.
  // Without a port the result is empty.
  auto start = host.empty() || host[0] != '[' ? 0 : host.find(']');
  if (start == std::string::npos) return "";
  auto colon = host.find(':', start);
  return colon == std::string::npos ? "" : host.substr(colon + 1);
}

std::string URL::str() const {
  std::string s = scheme + "://";
  if (!userinfo.empty()) s += userinfo + "@";
  s += host + escapePath(path);
  if (!rawQuery.empty()) s += "?" + rawQuery;
  if (!fragment.empty()) s += "#" + fragment;
  return s;
}

URL parseURL(const std::string& s) {
  // Never returns, it throws; the URL return type only lets callers write "return fail(...)".
  auto fail = [&](const std::string& reason) -> URL {
    throw Error("parse " + quote(withoutUserInfo(s)) + ": " + reason);
  };
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return fail("net/url: invalid control character in URL");
  }
  URL u;
  std::string rest = s;
  // The fragment goes first, since it may itself contain "?", "/" or "://".
  auto hash = rest.find('#');
  if (hash != std::string::npos) {
    u.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  auto sep = rest.find("://");
  if (sep == std::string::npos || sep == 0) return fail("missing protocol scheme");
  std::string scheme = rest.substr(0, sep);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
    return fail("first path segment in URL cannot contain colon");
  for (unsigned char c : scheme) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
      return fail("first path segment in URL cannot contain colon");
  }
  u.scheme = text::lower(scheme);
  rest = rest.substr(sep + 3);
  auto q = rest.find('?');
  if (q != std::string::npos) {
    u.rawQuery = rest.substr(q + 1);
    rest.resize(q);
  }
  auto slash = rest.find('/');
  std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
  std::string rawPath = slash == std::string::npos ? "" : rest.substr(slash);
  // The last "@" ends the user part, so "u@v@h" has the user part "u@v" and the host "h".
  auto at = authority.rfind('@');
  if (at != std::string::npos) {
    u.userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
  }
  if (!authority.empty() && authority[0] == '[') {
    auto end = authority.find(']');
    if (end == std::string::npos) return fail("missing ']' in host");
    std::string after = authority.substr(end + 1);
    if (!after.empty() && after[0] != ':') return fail("invalid port " + quote(after) + " after host");
  }
  auto colon = authority.rfind(':');
  auto close = authority.rfind(']');
  // A colon inside the brackets is part of the address, not the start of a port.
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    std::string port = authority.substr(colon);
    // Starts after the colon, so an empty port as in "host:" passes.
    for (size_t i = 1; i < port.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(port[i])))
        return fail("invalid port " + quote(port) + " after host");
    }
  }
  for (unsigned char c : authority) {
    if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' || c == '\\' || c == '^' ||
        c == '`') {
      return fail("invalid character " + quote(std::string(1, static_cast<char>(c))) + " in host name");
    }
  }
  u.host = authority;
  try {
    // Decoded only after the cuts above, so an escaped "?" or "#" stays part of the path.
    u.path = unescape(rawPath);
  } catch (const std::string& reason) {
    return fail(reason);
  }
  return u;
}

std::string NormalizeServer(const std::string& server) {
  std::string s = text::trim(server);
  if (s.empty()) throw Error("no server configured");
  const std::string shown = quote(withoutUserInfo(server));
  // Tested before parsing so that a bare "example.com" gets a message that says what to add.
  if (s.find("://") == std::string::npos) throw Error("server " + shown + " must start with https:// or http://");
  URL u;
  try {
    u = parseURL(s);
  } catch (const Error& e) {
    throw Error::wrapf(e, "invalid server URL " + shown + ": %w");
  }
  if (u.scheme != "https" && u.scheme != "http") throw Error("server " + shown + " must use https:// or http://");
  if (u.host.empty()) throw Error("server " + shown + " has no host");
  u.host = text::lower(u.host);
  auto stripSlashes = [](std::string& p) {
    while (!p.empty() && p.back() == '/') p.pop_back();
  };
  stripSlashes(u.path);
  const std::string api = "/api/v1";
  if (u.path.size() >= api.size() && u.path.compare(u.path.size() - api.size(), api.size(), api) == 0) {
    u.path.resize(u.path.size() - api.size());
  }
  stripSlashes(u.path);
  u.userinfo.clear();
  u.rawQuery.clear();
  u.fragment.clear();
  return u.str();
}

}  // namespace trevok::client
