/*
 * Builds request addresses in two stages that callers chain. First an API path is put together
 * from IDs and filters, with each piece escaped on its own so that its characters cannot act as
 * separators. Then that path is joined to the server's address, checked for control characters and
 * broken escapes, cleared of dot segments and escaped where needed, leaving valid escapes from the
 * first stage untouched. Separate tests tell whether a path holds dot segments and whether a host
 * is this machine. Nothing is shared between calls, and bad input is reported by throwing Error.
 */
#include "client/paths.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/error.h"
#include "base/quote.h"
#include "base/text.h"

namespace trevok::client {

namespace {

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

// The cast matters: char may be signed, and isxdigit is undefined for negative values other than
// EOF.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters that may stand unescaped in a query of a request address.
bool queryChar(unsigned char c) { return text::isPathChar(c) || c == '?'; }

// Escapes what may not stand in the address as it is; valid %XX escapes are kept.
std::string escapeInvalid(std::string_view s, bool (*allowed)(unsigned char)) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // A whole escape is copied and skipped, so "%2F" stays "%2F" and is not escaped a second time.
    if (c == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
      out += s.substr(i, 3);
      i += 2;
    } else if (allowed(c)) {
      out += static_cast<char>(c);
    } else {
      text::appendPercent(out, c);
    }
  }
  return out;
}

// Removes "." and ".." segments of an absolute path (RFC 3986, 5.2.4); ".." never
// climbs above the root. A path that ended in a dot segment keeps a trailing slash.
std::string removeDotSegments(std::string_view path) {
  // The path must start with "/", since reading begins at index 1. "/a/b/../c" collects a and b,
  // drops b, adds c and gives "/a/c"; "/a/b/.." gives "/a/".
  std::vector<std::string_view> out;
  size_t start = 1;
  bool trailingSlash = false;
  // With <= rather than <, the empty segment after a final slash is collected too, so "/a/" keeps
  // its slash.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    bool last = end == path.size();
    if (seg == ".") {
      trailingSlash = last;
    } else if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailingSlash = last;
    } else {
      out.push_back(seg);
      trailingSlash = false;
    }
    start = end + 1;
  }
  std::string result;
  for (auto seg : out) {
    result += '/';
    result += seg;
  }
  if (trailingSlash || result.empty()) result += '/';
  return result;
}

// "." and "..": the segments a resolver removes together with the one before.
bool isDotSegment(std::string_view segment) { return segment == "." || segment == ".."; }

}  // namespace

bool hasDotSegment(std::string_view apiPath) {
  std::string_view path = apiPath.substr(0, apiPath.find_first_of("?#"));
  size_t start = 0;
  while (start <= path.size()) {
    // Without a further slash, find returns npos and min turns it into the end of the path.
    size_t end = std::min(path.find('/', start), path.size());
    std::string decoded;  // the segment with "%2e" read as a dot
    std::string_view seg = path.substr(start, end - start);
    for (size_t i = 0; i < seg.size(); ++i) {
      if (seg[i] == '%' && i + 2 < seg.size() && seg[i + 1] == '2' && (seg[i + 2] == 'e' || seg[i + 2] == 'E')) {
        decoded += '.';
        i += 2;
      } else {
        decoded += seg[i];
      }
    }
    if (isDotSegment(decoded)) return true;
    start = end + 1;
  }
  return false;
}

std::string escapeSegment(std::string_view segment) {
  // Dots are unreserved, so the loop below would let these two through; a segment such as "a..b"
  // needs no such care.
  if (isDotSegment(segment)) return segment == "." ? "%2E" : "%2E%2E";
  std::string out;
  for (unsigned char c : segment) {
    // Kept as they are: unreserved characters and the sub-delimiters that mean nothing
    // inside a segment.
    if (isUnreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@') {
      out += static_cast<char>(c);
    } else {
      text::appendPercent(out, c);
    }
  }
  return out;
}

std::string escapeQuery(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      text::appendPercent(out, c);
    }
  }
  return out;
}

std::string productPath(std::string_view productID, std::initializer_list<std::string_view> segments) {
  if (productID.empty()) throw Error("empty product ID in API path");
  std::string path = "/products/" + escapeSegment(productID);
  for (auto seg : segments) {
    // The error shows the path built so far: product "p1" with the segments "runs" and "" reports
    // "/products/p1/runs/".
    if (seg.empty()) throw Error("empty ID in API path " + quote(path + "/"));
    path += '/';
    path += escapeSegment(seg);
  }
  return path;
}

std::string withQuery(const std::string& path, const Query& query) {
  std::string encoded;
  for (const auto& [key, values] : query) {  // std::map: keys in sorted order
    // Only the first value decides: a with "x" and "" gives "a=x&a=", while b with "" and "y" is
    // dropped whole.
    if (values.empty() || values.front().empty()) continue;
    for (const auto& v : values) {
      if (!encoded.empty()) encoded += '&';
      encoded += escapeQuery(key) + "=" + escapeQuery(v);
    }
  }
  return encoded.empty() ? path : path + "?" + encoded;
}

bool isLocalHost(std::string_view host) {
  std::string h = text::lower(host);
  if (h == "localhost") return true;
  const std::string_view suffix = ".localhost";
  // The strict > demands a label before the suffix, so ".localhost" alone does not count.
  if (h.size() > suffix.size() && h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0) return true;
  unsigned char addr[16];
  if (inet_pton(AF_INET, h.c_str(), addr) == 1) return addr[0] == 127;
  if (inet_pton(AF_INET6, h.c_str(), addr) == 1) {
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(addr, loopback, 16) == 0) return true;
    return std::memcmp(addr, mapped, 12) == 0 && addr[12] == 127;
  }
  return false;
}

std::string resolveAPIPath(const std::string& server, const std::string& apiPath) {
  const std::string api = "/api/v1";
  if (apiPath.find("://") != std::string::npos) {
    throw Error("API path " + quote(apiPath) + " must be relative to " + api);
  }
  std::string p = apiPath;
  // Leading slashes shrink to one: "///products" becomes "/products", and an empty path or one of
  // slashes alone becomes "/".
  p.erase(0, p.find_first_not_of('/') == std::string::npos ? p.size() : p.find_first_not_of('/'));
  p = "/" + p;
  // The prefix is taken off here because it is put back below; otherwise "/api/v1/products" would
  // carry it twice.
  if (p.starts_with(api)) {
    p.erase(0, api.size());
    if (p.empty()) p = "/";
  }

  // The normalized server is scheme://host followed by its escaped path prefix.
  auto hostStart = server.find("://") + 3;
  auto pathStart = server.find('/', hostStart);
  std::string origin = pathStart == std::string::npos ? server : server.substr(0, pathStart);
  std::string prefix = pathStart == std::string::npos ? "" : server.substr(pathStart);

  std::string ref = prefix + api + p;
  auto invalid = [&](const std::string& reason) {
    return Error::wrapf(Error("parse " + quote(ref) + ": " + reason), "invalid API path " + quote(apiPath) + ": %w");
  };
  for (unsigned char c : ref) {
    if (c < 0x20 || c == 0x7F) throw invalid("net/url: invalid control character in URL");
  }
  std::string_view rest = ref;
  // The fragment goes before the "?" is looked for, so a "?" inside it does not start a query.
  rest = rest.substr(0, rest.find('#'));  // a fragment is never sent
  std::string_view path = rest.substr(0, rest.find('?'));
  std::string_view rawQuery = path.size() < rest.size() ? rest.substr(path.size() + 1) : std::string_view();
  // Only the path is refused for a broken escape; the query goes to escapeInvalid unchecked.
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (i + 2 >= path.size() || !isHex(path[i + 1]) || !isHex(path[i + 2])) {
      throw invalid("invalid URL escape " + quote(path.substr(i, std::min<size_t>(3, path.size() - i))));
    }
  }
  std::string address = origin + escapeInvalid(removeDotSegments(path), text::isPathChar);
  if (!rawQuery.empty()) address += "?" + escapeInvalid(rawQuery, queryChar);
  return address;
}

}  // namespace trevok::client
