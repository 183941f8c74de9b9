// File helpers: whole-file reads, settings-file reads with limits, atomic replacement
// through a temporary file, plain files inside a folder, symbolic-link resolution, an
// exclusive lock file, and temporary files removed when a signal ends the process.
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

// Puts data into the plain file dir/name in one step, through a hidden temporary file in
// dir renamed over the name: whatever stands at the name (a symbolic link included) is
// replaced, never followed, so nothing outside dir is written. name must be a plain file
// name. The file gets mode. Returns dir/name.
std::string writeFileIn(const std::string& dir, const std::string& name, const std::string& data, unsigned mode);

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
// object's lifetime; the constructor waits for other holders. With removeWhenDone the
// holder removes the file as it lets go (a signal that ends the process included), and
// a waiter that then holds the removed file tries again with the file at the path.
class FileLock {
 public:
  explicit FileLock(const std::string& path, bool removeWhenDone = false);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
  std::string removed_;  // the path to remove when done, or ""
  int slot_ = -1;
};

// While alive, a signal that ends the process (see SignalWatcher) removes the path it
// names first, so that an interrupt leaves no temporary file behind. Normal ways out
// remove or rename the file themselves.
class RemovedOnSignal {
 public:
  RemovedOnSignal();  // names nothing yet
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  // Names path instead; name a file before making it, so that no moment is left out.
  void name(const std::string& path);

 private:
  int slot_ = -1;
};

// Makes a new file prefix + random characters + suffix in dir (through dirfd, the open
// folder, when it is not -1), owner-only and open for writing; removed names it before it
// exists. Returns the descriptor, or -1 with errno set; path is the file's path either way.
int openNewFile(int dirfd, const std::string& dir, const std::string& prefix, const std::string& suffix,
                RemovedOnSignal& removed, std::string& path);

// Removes the files registered by RemovedOnSignal and FileLock. Only async-signal-safe
// calls: for the signal handler just before it ends the process.
void removeFilesOnSignal();

}  // namespace trevok::platform
