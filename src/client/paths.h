// API paths: how a call's path is built from IDs and filters, and how an API path becomes
// the request address under the server's /api/v1.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::client {

// Query values keyed by name; a key may carry several values.
using Query = std::map<std::string, std::vector<std::string>>;

// Percent-encodes one path segment, so that "/", "?" or a blank inside it cannot change
// the path. The segments "." and ".." are encoded as well, since a resolver would
// otherwise remove them together with the segment before.
std::string escapeSegment(std::string_view segment);

// Whether the path part (before "?" or "#") of an API path holds a "." or ".." segment,
// also when its dots are percent-encoded ("%2e"): resolving it would leave /api/v1.
bool hasDotSegment(std::string_view apiPath);

// Form encoding of one query key or value (blank as "+").
std::string escapeQuery(std::string_view s);

// "/products/" + escaped product ID, then "/" + each escaped segment. Throws when the
// product ID or a segment is empty: an empty ID would address the collection instead
// of the item.
std::string productPath(std::string_view productID, std::initializer_list<std::string_view> segments = {});

// The path with the query appended in form encoding, keys sorted. Keys whose value list
// is empty or whose first value is empty are dropped; with none left the path is
// returned unchanged.
std::string withQuery(const std::string& path, const Query& query);

// Whether a host name (without port and brackets) is this machine: "localhost",
// a name under ".localhost", or a loopback address (127.0.0.0/8, ::1).
bool isLocalHost(std::string_view host);

// The request address of an API path below the normalized server address: the path is
// taken relative to /api/v1 (a leading "/api/v1" is accepted), dot segments are
// resolved, the query is kept and existing escapes are left as they are. Throws
// "API path %q must be relative to /api/v1" for an absolute URL and
// "invalid API path %q: ..." for a malformed one.
std::string resolveAPIPath(const std::string& server, const std::string& apiPath);

}  // namespace trevok::client
