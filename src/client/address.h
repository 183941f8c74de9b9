// Server addresses: the canonical form under which credentials are stored and by which
// the client addresses the server.
#pragma once

#include <string>

#include "base/text.h"

namespace trevok::client {

// A parsed absolute URL, enough for the program's own addresses.
struct URL {
  std::string scheme;    // lower case
  std::string userinfo;  // without "@"
  std::string host;      // host with port, as written
  std::string path;      // decoded path
  std::string rawQuery;
  std::string fragment;
  std::string hostname() const;  // host without port and brackets
  std::string port() const;
  std::string str() const;  // scheme://host + escaped path + ?query + #fragment
};

// Parses an absolute URL in the manner of Go's url.Parse; throws Error with the text
// `parse "<s>": <reason>` when it is malformed.
URL parseURL(const std::string& s);

using text::withoutUserInfo;

// Percent-encodes a path (segments keep their "/"), as URL paths are written.
std::string escapePath(const std::string& path);

// Trims, checks scheme and host, lower-cases scheme and host, strips trailing slashes
// and one trailing "/api/v1", drops user, query and fragment.
std::string NormalizeServer(const std::string& server);

}  // namespace trevok::client
