// File helpers: whole-file reads, settings-file reads with limits, atomic replacement
// through a temporary file, symbolic-link resolution and an exclusive lock file.
#pragma once

#include <cstddef>
#include <string>

namespace trevok::platform {

// Reads a whole file. Throws Error; notFound is set instead of throwing when the file
// does not exist and the pointer is given.
std::string readFile(const std::string& path, bool* notFound = nullptr);

// Reads a small file that must be a regular file (after links) of at most maxBytes:
// a FIFO, device or directory is refused without blocking, and so is a larger file,
// each with an error that names the path (never the content).
std::string readRegularFile(const std::string& path, size_t maxBytes, bool* notFound = nullptr);

// Replaces the file path finally names (symbolic links followed, so a link stays a link)
// with data: a temporary file named prefix*suffix beside that target is written, flushed
// to disk, given its mode and renamed over it, then the directory is flushed. The mode is
// `mode`, or with keepMode the existing target's own mode (mode is then for a new file).
// The target keeps its old content on any failure; the temporary file never stays behind.
// Returns the path written.
std::string writeFileAtomic(const std::string& path, const std::string& data, unsigned mode, const std::string& prefix,
                            const std::string& suffix, bool keepMode = false);

// writeFileAtomic for a file the user may have made: keeps the existing mode, and the
// temporary file is a hidden name derived from the target's.
std::string replaceFile(const std::string& path, const std::string& data, unsigned newFileMode);

// Creates or truncates path and writes data with the given mode, in place.
void writeFile(const std::string& path, const std::string& data, unsigned mode);

// Creates a directory and its parents with the given mode.
void mkdirAll(const std::string& dir, unsigned mode);

// Joins a relative path to base; an absolute path is returned unchanged.
std::string joinPath(const std::string& base, const std::string& path);

// Directory part of a path ("." when none).
std::string dirName(const std::string& path);

// An absolute path with "." and ".." segments and repeated slashes removed, by text alone.
std::string cleanPath(const std::string& absolute);

// The path that path finally names: symbolic links of the file and of its directories
// followed, absolute. The file itself (or a link's last target) need not exist. Throws
// on a loop of links.
std::string finalTarget(const std::string& path);

// Whether path is dir or lies below it (both absolute and clean).
bool isWithin(const std::string& dir, const std::string& path);

// An exclusive flock on a lock file (created owner-only when missing), held for the
// object's lifetime; the constructor waits for other holders.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace trevok::platform
