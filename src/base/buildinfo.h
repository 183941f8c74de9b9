// The client's version text and API level.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace trevok::buildinfo {

// Build-time texts (generated at configure time).
extern const char* const kFullVersion;
extern const char* const kCommit;
extern const char* const kVcsRevision;
extern const char* const kVcsModified;

// The release text built into the program.
extern const char* const kRelease;

// The API level of the server this client needs at least.
constexpr int APILevel = 1;

using Settings = std::vector<std::pair<std::string, std::string>>;

// Composes the version text from the release text, the recorded version-control
// settings and the commit text.
std::string compose(const std::string& release, const Settings& settings, const std::string& commit);

// The client version text.
std::string String();

// The operating system and architecture the program was built for ("linux", "amd64").
const char* OS();
const char* Arch();

// "trevok/<version> (<os>/<arch>)".
std::string userAgent();

}  // namespace trevok::buildinfo
