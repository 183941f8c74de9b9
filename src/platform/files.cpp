#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "base/error.h"

namespace trevok::platform {

namespace {

Error sysError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + std::strerror(err));
}

std::string randomPart() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() % 10000000000ULL);
}

bool writeAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) throw sysError("getwd", ".", errno);
  return joinPath(buf, path);
}

// realpath, or for a directory that does not exist (yet) its absolute clean form.
std::string canonicalDir(const std::string& dir) {
  char buf[PATH_MAX];
  if (::realpath(dir.c_str(), buf)) return buf;
  return cleanPath(absolute(dir));
}

std::string sizeText(size_t bytes) {
  constexpr size_t MiB = size_t{1} << 20;
  if (bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

Error notRegular(const std::string& path) { return Error(path + ": not a regular file"); }

Error tooLarge(const std::string& path, size_t maxBytes) { return Error(path + ": larger than " + sizeText(maxBytes)); }

// The files a signal that ends the process removes. A slot is free (0), being filled (1),
// named (2) or taken by the signal handler (3), which then ends the process: a taken slot
// is never used again. Plain atomics and fixed buffers, so that the handler may read them.
constexpr int kSignalSlots = 32;
struct SignalSlot {
  std::atomic<int> state{0};
  char path[PATH_MAX]{};
};
static_assert(std::atomic<int>::is_always_lock_free);
SignalSlot gSignalSlots[kSignalSlots];

// A slot being filled, or -1 when all are in use (the normal ways out still remove the file).
int claimSlot() {
  for (int i = 0; i < kSignalSlots; ++i) {
    int free = 0;
    if (gSignalSlots[i].state.compare_exchange_strong(free, 1)) return i;
  }
  return -1;
}

// Points the slot at path (a path too long to hold leaves it naming nothing).
void nameSlot(int slot, const std::string& path) {
  if (slot < 0) return;
  SignalSlot& s = gSignalSlots[slot];
  int named = 2;
  if (!s.state.compare_exchange_strong(named, 1) && named != 1) return;  // the handler has it
  if (path.size() >= PATH_MAX) return;
  std::memcpy(s.path, path.c_str(), path.size() + 1);
  s.state.store(2);
}

void releaseSlot(int slot) {
  if (slot < 0) return;
  for (int from : {1, 2}) {
    if (gSignalSlots[slot].state.compare_exchange_strong(from, 0)) return;
  }
}

// Writes data into the new temporary file fd (named tmp) with the given mode, flushed to
// disk, and closes it; on failure closes and removes it and throws.
void fillTemp(int fd, const std::string& tmp, const std::string& data, unsigned mode,
              const std::function<void()>& remove) {
  auto fail = [&](const std::string& op, int err) {
    ::close(fd);
    remove();
    throw sysError(op, tmp, err);
  };
  if (::fchmod(fd, mode) != 0 && errno != ENOTSUP && errno != EOPNOTSUPP) fail("chmod", errno);
  if (!writeAll(fd, data)) fail("write", errno);
  if (::fsync(fd) != 0 && errno != EINVAL) fail("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    remove();
    throw sysError("close", tmp, err);
  }
}

}  // namespace

RemovedOnSignal::RemovedOnSignal() : slot_(claimSlot()) {}

RemovedOnSignal::~RemovedOnSignal() { releaseSlot(slot_); }

void RemovedOnSignal::name(const std::string& path) { nameSlot(slot_, path); }

int openNewFile(int dirfd, const std::string& dir, const std::string& prefix, const std::string& suffix,
                RemovedOnSignal& removed, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    name.append(randomPart()).append(suffix);
    path = joinPath(dir, name);
    // Named before it exists: a signal between the two removes it all the same.
    removed.name(path);
    int fd = dirfd >= 0 ? ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                        : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  removed.name("");  // the last name is someone else's file
  errno = EEXIST;
  return -1;
}

void removeFilesOnSignal() {
  for (auto& slot : gSignalSlots) {
    int registered = 2;
    if (slot.state.compare_exchange_strong(registered, 3)) ::unlink(slot.path);
  }
}

std::string readFile(const std::string& path, bool* notFound) {
  if (notFound) *notFound = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT && notFound) {
      *notFound = true;
      return "";
    }
    throw sysError("open", path, err);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw sysError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string readRegularFile(const std::string& path, size_t maxBytes, bool* notFound) {
  if (notFound) *notFound = false;
  // Look before opening: opening a FIFO waits for a writer, and opening a device can
  // have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT && notFound) {
      *notFound = true;
      return "";
    }
    throw sysError("open", path, err);
  }
  if (!S_ISREG(st.st_mode)) throw notRegular(path);
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) throw tooLarge(path, maxBytes);
  // O_NONBLOCK: should the name be swapped for a FIFO after the look, the open still returns.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT && notFound) {
      *notFound = true;
      return "";
    }
    throw sysError("open", path, err);
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw notRegular(path);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw sysError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > maxBytes) {  // it grew after the look
      ::close(fd);
      throw tooLarge(path, maxBytes);
    }
  }
  ::close(fd);
  return out;
}

std::string writeFileAtomic(const std::string& path, const std::string& data, unsigned mode, const std::string& prefix,
                            const std::string& suffix, bool keepMode) {
  // Renaming over a link would replace the link; write where it leads instead.
  std::string target = finalTarget(path);
  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) throw notRegular(target);
  unsigned want = keepMode && exists ? static_cast<unsigned>(st.st_mode & 07777) : mode;

  std::string dir = dirName(target);
  std::string tmp;
  RemovedOnSignal removedOnSignal;
  int fd = openNewFile(-1, dir, prefix, suffix, removedOnSignal, tmp);
  if (fd < 0) throw sysError("open", tmp, errno);
  // Someone else's file edited with rights to do so (root) stays theirs; otherwise the
  // call fails and the file becomes ours, as any editor would leave it.
  if (keepMode && exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    [[maybe_unused]] int ignored = ::fchown(fd, st.st_uid, st.st_gid);
  }
  fillTemp(fd, tmp, data, want, [&] { ::unlink(tmp.c_str()); });
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw Error("rename " + tmp + " " + target + ": " + std::strerror(err));
  }
  // Make the rename itself durable. The new content is in place whatever this returns,
  // so a failure here is not reported as a failed write.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return target;
}

std::string writeFileIn(const std::string& dir, const std::string& name, const std::string& data, unsigned mode) {
  std::string path = joinPath(dir, name);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    throw Error("write " + path + ": not a plain file name");
  }
  // Every step goes through the folder's descriptor: the temporary file is made new in it
  // and renamed over the name, which replaces a link there rather than following it.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) throw sysError("open", dir, errno);
  std::string tmp;
  RemovedOnSignal removedOnSignal;
  int fd = openNewFile(dfd, dir, "." + name + ".", "", removedOnSignal, tmp);
  if (fd < 0) {
    int err = errno;
    ::close(dfd);
    throw sysError("open", tmp, err);
  }
  const std::string tmpName = baseName(tmp);
  try {
    fillTemp(fd, tmp, data, mode, [&] { ::unlinkat(dfd, tmpName.c_str(), 0); });
  } catch (...) {
    ::close(dfd);
    throw;
  }
  if (::renameat(dfd, tmpName.c_str(), dfd, name.c_str()) != 0) {
    int err = errno;
    ::unlinkat(dfd, tmpName.c_str(), 0);
    ::close(dfd);
    throw Error("rename " + tmp + " " + path + ": " + std::strerror(err));
  }
  ::fsync(dfd);  // the rename itself; the content is in place whatever this returns
  ::close(dfd);
  return path;
}

std::string replaceFile(const std::string& path, const std::string& data, unsigned newFileMode) {
  return writeFileAtomic(path, data, newFileMode, "." + baseName(finalTarget(path)) + ".", ".tmp", true);
}

void writeFile(const std::string& path, const std::string& data, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw sysError("open", path, errno);
  if (!writeAll(fd, data)) {
    int err = errno;
    ::close(fd);
    throw sysError("write", path, err);
  }
  if (::close(fd) != 0) throw sysError("close", path, errno);
}

void mkdirAll(const std::string& dir, unsigned mode) {
  if (dir.empty()) return;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw Error("mkdir " + dir + ": not a directory");
  }
  std::string parent = dirName(dir);
  if (parent != dir && parent != "." && parent != "/") mkdirAll(parent, mode);
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) throw sysError("mkdir", dir, errno);
}

std::string joinPath(const std::string& base, const std::string& path) {
  if (path.empty()) return base;
  if (path[0] == '/' || base.empty()) return path;
  if (base.back() == '/') return base + path;
  return base + "/" + path;
}

std::string dirName(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string cleanPath(const std::string& absolute) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= absolute.size()) {
    auto j = absolute.find('/', i);
    if (j == std::string::npos) j = absolute.size();
    std::string seg = absolute.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& s : parts) out += "/" + s;
  return out.empty() ? "/" : out;
}

std::string finalTarget(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops <= 40; ++hops) {
    std::string base = baseName(p);
    if (base.empty() || base == "." || base == "..") return canonicalDir(p);
    std::string dir = canonicalDir(dirName(p));
    std::string full = joinPath(dir, base);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return full;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(full.c_str(), buf.data(), buf.size());
    if (n < 0) throw sysError("readlink", full, errno);
    if (static_cast<size_t>(n) >= buf.size()) throw sysError("readlink", full, ENAMETOOLONG);
    p = joinPath(dir, std::string(buf.data(), static_cast<size_t>(n)));
  }
  throw sysError("open", path, ELOOP);
}

bool isWithin(const std::string& dir, const std::string& path) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

FileLock::FileLock(const std::string& path, bool removeWhenDone) {
  for (;;) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw sysError("open", path, errno);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd_);
      throw sysError("lock", path, err);
    }
    if (!removeWhenDone) return;
    // The holder before us removed the file we waited on; a newcomer may hold a new one.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      break;
    }
    ::close(fd_);
  }
  removed_ = path;
  slot_ = claimSlot();
  nameSlot(slot_, path);
}

FileLock::~FileLock() {
  // Removed while still held, so that no one locks it after us; the signal handler's
  // claim goes first, lest it remove a newcomer's file after ours is gone.
  releaseSlot(slot_);
  if (!removed_.empty()) ::unlink(removed_.c_str());
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace trevok::platform
