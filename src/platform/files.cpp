#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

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

}  // namespace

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

void writeFileAtomic(const std::string& path, const std::string& data, unsigned mode,
                     const std::string& prefix, const std::string& suffix) {
  std::string dir = dirName(path);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = dir + "/" + prefix + randomPart() + suffix;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) throw sysError("open", tmp, errno);
  }
  if (fd < 0) throw sysError("open", tmp, EEXIST);
  auto fail = [&](const std::string& op, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw sysError(op, tmp, err);
  };
  if (::fchmod(fd, mode) != 0 && errno != ENOTSUP && errno != EOPNOTSUPP) fail("chmod", errno);
  if (!writeAll(fd, data)) fail("write", errno);
  if (::fsync(fd) != 0 && errno != EINVAL) fail("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw sysError("close", tmp, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw Error("rename " + tmp + " " + path + ": " + std::strerror(err));
  }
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
  struct stat st{};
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

}  // namespace trevok::platform
