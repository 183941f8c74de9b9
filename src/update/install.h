// Installing a new executable over the running one, and the update-check state file.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace trevok::update {

// A failed Replace; permission tells a refusal of the file system (no right to write
// there, read-only) from other failures.
class ReplaceError : public Error {
 public:
  ReplaceError(std::string message, bool permission) : Error(std::move(message)), permission(permission) {}
  bool permission;
};

// Puts bytes at path: a temporary ".trevok-update-*" file beside it gets the current
// file's mode plus the owner's execute bit (0755 when there is none), the current file
// moves to path + ".old", the new one takes its place. A failed last rename puts the old
// executable back. Throws ReplaceError.
void Replace(const std::string& path, std::string_view bytes);

// Removes path + ".old" left by an earlier update; errors are ignored.
void CleanupOld(const std::string& path);

struct State {
  std::chrono::system_clock::time_point checkedAt{};  // the epoch when never checked
  std::string latest;
};

// A missing, unreadable or malformed file is a state that was never checked.
State LoadState(const std::string& path);
// One line of JSON written through a temporary ".update-check-*" file; the directory is
// created with mode 0700. Throws Error.
void SaveState(const std::string& path, const State& state);

// RFC 3339 with nanoseconds in UTC ("2026-12-15T19:45:00.123456789Z", trailing zeros of
// the fraction dropped), and its reader, which takes any zone offset.
std::string formatTime(std::chrono::system_clock::time_point t);
bool parseTime(std::string_view text, std::chrono::system_clock::time_point& t);

}  // namespace trevok::update
