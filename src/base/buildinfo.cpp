/*
 * Builds the version text and the user agent that carries it. A full version set at build time is
 * returned as it is; otherwise the release text, the recorded settings and the commit text go
 * through compose, which decides what suffix the release gets.
 */
#include "base/buildinfo.h"

#include "base/text.h"

namespace trevok::buildinfo {

const char* const kRelease = "v1.1.0\n";

namespace {

const char* osName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "linux";
#endif
}

const char* archName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace

std::string compose(const std::string& release, const Settings& settings, const std::string& commitText) {
  std::string version = text::trim(release);
  std::string commit = text::trim(commitText);
  bool modified = false;
  for (const auto& [key, value] : settings) {
    if (key == "vcs.modified" && value == "true") modified = true;
    // A recorded revision replaces the commit text passed in, wherever it stands in the list.
    if (key == "vcs.revision") commit = value;
  }
  if (commit.size() > 12) commit.resize(12);
  // Only a release ending in "+dev" names its commit: "v1.2.0+dev" with 0123456789abcdef,
  // modified, gives "v1.2.0+dev.0123456789ab.dirty", while a modified "v1.1.0" gives just
  // "v1.1.0+dirty".
  if (version.ends_with("+dev")) {
    if (!commit.empty()) version += "." + commit;
    if (modified) version += ".dirty";
  } else if (modified) {
    version += "+dirty";
  }
  return version;
}

std::string String() {
  if (*kFullVersion) return kFullVersion;
  Settings settings;
  if (*kVcsRevision) settings.emplace_back("vcs.revision", kVcsRevision);
  if (*kVcsModified) settings.emplace_back("vcs.modified", kVcsModified);
  return compose(kRelease, settings, kCommit);
}

const char* OS() { return osName(); }
const char* Arch() { return archName(); }

std::string userAgent() { return "trevok/" + String() + " (" + osName() + "/" + archName() + ")"; }

}  // namespace trevok::buildinfo
