// Installing a new executable over the running one, and the update-check state file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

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
// becomes path + ".old" (a hard link where possible, so that path is never missing), the
// new one takes its place. A failed last rename leaves the old executable at path. An
// interrupt that ends the process removes the temporary file. Throws ReplaceError.
void Replace(const std::string& path, std::string_view bytes);

// Removes path + ".old" left by an earlier update; errors are ignored.
void CleanupOld(const std::string& path);

// The file at a path as the file system knows it, to tell whether it was replaced.
struct FileID {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileID&) const = default;
};
// Throws Error when path cannot be examined.
FileID IdentifyFile(const std::string& path);

// One install over the executable at path at a time: a lock file beside it (".NAME.lock",
// removed when done) held for the object's lifetime, for which a second install waits.
// Throws Error when the file at path is no longer `running`, the program this install
// began from: another install replaced it meanwhile and keeps that program in ".old".
// A lock file that cannot be made is a ReplaceError.
class InstallLock {
 public:
  InstallLock(const std::string& path, const FileID& running);

 private:
  std::unique_ptr<platform::FileLock> lock_;
};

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
