// The release feed: a static file tree of release documents, checksum lists and archives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"

namespace trevok::update {

struct Release {
  std::string version;
  int64_t apiLevel = 0;
};

// One GET answer. A fetcher throws Error for a failed transfer and for a body larger
// than limit ("ADDRESS: larger than LIMIT bytes").
struct Fetched {
  int status = 0;
  std::string body;
};
using Deadline = std::chrono::steady_clock::time_point;
// Bytes received so far and the expected total (0 when unknown).
using Progress = std::function<void(uint64_t received, uint64_t total)>;
struct FetchRequest {
  std::string url;
  std::string userAgent;  // sent when not empty
  uint64_t limit = 0;
  Deadline deadline = Deadline::max();
  Progress progress;  // may be empty
};
using Fetcher = std::function<Fetched(const Ctx& ctx, const FetchRequest& request)>;

constexpr uint64_t MaxDocumentBytes = 65536;

class Client {
 public:
  std::string Base;                  // empty: the default feed
  std::string UserAgent;             // sent when not empty
  Fetcher Fetch;                     // the HTTP GET in use
  Deadline Until = Deadline::max();  // one time limit shared by every request
  Progress DownloadProgress;         // told of the archive's download as it travels

  Release Latest(const Ctx& ctx) const;
  Release ReleaseOf(const Ctx& ctx, const std::string& version) const;
  // The executable of a release for a platform, verified against the release's SHA256SUMS.
  std::string Download(const Ctx& ctx, const std::string& version, const std::string& os,
                       const std::string& arch) const;

  std::string base() const;

 private:
  Fetched get(const Ctx& ctx, const std::string& url, uint64_t limit, const Progress& progress = nullptr) const;
  std::string body(const Ctx& ctx, const std::string& url, uint64_t limit, const Progress& progress = nullptr) const;
};

extern const char* const DefaultFeed;

// The lower-case digest listed for name, or "" when the list has none.
std::string lookupSum(std::string_view sums, std::string_view name);

}  // namespace trevok::update
