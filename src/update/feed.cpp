/*
 * Reads releases from a tree of static files through the Fetch function given to the client.
 * Latest and ReleaseOf get a small JSON document and have checkRelease turn it into a Release.
 * Download gets the checksum list, then the archive, and compares digests before it unpacks
 * anything. All requests pass through get, which adds the client's shared settings, and accept
 * turns a status other than 200 into an Error.
 */
#include "update/feed.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/quote.h"
#include "base/text.h"
#include "platform/sha256.h"
#include "update/archive.h"
#include "update/version.h"

namespace trevok::update {

const char* const DefaultFeed = "https://releases.trevok.dev/trevok";

namespace {

Error notVersion(const std::string& v) { return Error(quote(v) + " is not a release version like v1.2.3"); }

// An address as messages show it: a user name and password in the feed's address stay out.
std::string shown(const std::string& url) { return text::withoutUserInfo(url); }

// An empty expected accepts any valid version; otherwise the document must name exactly the
// release asked for. The address serves only the messages.
Release checkRelease(const std::string& url, const std::string& text, const std::string& expected) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw Error("read " + shown(url) + ": " + e.what());
  }
  Release r;
  // A missing or wrongly typed field keeps its default instead of failing: the version is then
  // judged below, while api_level simply stays 0.
  if (j.is_object()) {
    if (auto v = j.find("version"); v != j.end() && v->is_string()) r.version = v->get<std::string>();
    if (auto l = j.find("api_level"); l != j.end() && l->is_number_integer()) r.apiLevel = l->get<int64_t>();
  }
  if (!Valid(r.version) || (!expected.empty() && r.version != expected)) {
    throw Error("read " + shown(url) + ": unexpected version " + quote(r.version));
  }
  return r;
}

}  // namespace

// Trailing slashes go because callers append "/" themselves.
std::string Client::base() const {
  std::string b = Base.empty() ? DefaultFeed : Base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

Fetched Client::get(const Ctx& ctx, const std::string& url, uint64_t limit, const Progress& progress) const {
  // Calling an empty std::function would throw std::bad_function_call; this gives an Error that
  // names the address instead.
  if (!Fetch) throw Error("GET " + shown(url) + ": no HTTP client");
  return Fetch(ctx, FetchRequest{url, UserAgent, limit, Until, progress});
}

// The body of a 200 answer; any other status is an error.
static std::string accept(const std::string& url, Fetched f) {
  if (f.status == 404) throw Error("GET " + shown(url) + ": release not found");
  if (f.status != 200) {
    std::string line = std::to_string(f.status);
    if (std::string reason = statusText(f.status); !reason.empty()) line += " " + reason;
    throw Error("GET " + shown(url) + ": " + line);
  }
  // A member of a parameter is not moved implicitly, so without std::move the body would be
  // copied.
  return std::move(f.body);
}

std::string Client::body(const Ctx& ctx, const std::string& url, uint64_t limit, const Progress& progress) const {
  return accept(url, get(ctx, url, limit, progress));
}

Release Client::Latest(const Ctx& ctx) const {
  std::string url = base() + "/latest.json";
  return checkRelease(url, body(ctx, url, MaxDocumentBytes), "");
}

Release Client::ReleaseOf(const Ctx& ctx, const std::string& version) const {
  // Checked before the version becomes part of an address.
  if (!Valid(version)) throw notVersion(version);
  std::string url = base() + "/" + version + "/release.json";
  Fetched f = get(ctx, url, MaxDocumentBytes);
  // Handled ahead of accept so that the message names the version; other statuses are left to
  // accept.
  if (f.status == 404) throw Error(version + ": GET " + shown(url) + ": release not found");
  return checkRelease(url, accept(url, std::move(f)), version);
}

// A line counts when it has exactly two fields, a 64-character digest and the name; the first such
// line wins. Only the digest's length is checked. Lower case lets Download compare it with the
// computed digest as plain text.
std::string lookupSum(std::string_view sums, std::string_view name) {
  while (!sums.empty()) {
    size_t nl = sums.find('\n');
    std::string_view line = sums.substr(0, nl);
    sums = nl == std::string_view::npos ? std::string_view{} : sums.substr(nl + 1);
    // The third slot is there to notice surplus fields: n reaches 3 and the line is skipped.
    std::string_view fields[3];
    int n = 0;
    size_t i = 0;
    while (i < line.size() && n < 3) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
      if (i == line.size()) break;
      size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) i++;
      fields[n++] = line.substr(start, i - start);
    }
    if (n != 2) continue;
    std::string_view file = fields[1];
    // sha256sum marks files read in binary mode with this star.
    if (file.starts_with('*')) file.remove_prefix(1);
    if (file == name && fields[0].size() == 64) return text::lower(fields[0]);
  }
  return "";
}

std::string Client::Download(const Ctx& ctx, const std::string& version, const std::string& os,
                             const std::string& arch) const {
  if (!Valid(version)) throw notVersion(version);
  std::string archive = ArchiveName(version, os, arch);
  // The small list comes first, so a platform without a build is reported without fetching an
  // archive.
  std::string sums = body(ctx, base() + "/" + version + "/SHA256SUMS", MaxDocumentBytes);
  std::string want = lookupSum(sums, archive);
  if (want.empty()) throw Error(version + " has no build for " + os + "/" + arch);
  std::string bytes = body(ctx, base() + "/" + version + "/" + archive, MaxArchiveBytes, DownloadProgress);
  // The digest covers the archive as received, so it has to be compared before Extract's result
  // replaces bytes.
  if (platform::sha256Hex(bytes) != want) {
    throw Error(archive + ": checksum mismatch; the download is damaged or was tampered with");
  }
  bytes = Extract(archive, bytes, ExecutableName(os));  // the archive is let go once read
  // What takes the running program's place must be able to run here.
  if (bytes.empty()) throw Error(archive + ": " + ExecutableName(os) + " is empty");
  if (!IsProgramFor(bytes, os, arch)) {
    throw Error(archive + ": " + ExecutableName(os) + " is not a program for " + os + "/" + arch);
  }
  return bytes;
}

}  // namespace trevok::update
