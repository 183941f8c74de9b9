/*
 * Swaps a program file for a new one, guards that step with a lock, and keeps a small JSON record
 * of the last update check. Replace writes a temporary file beside the target and renames it into
 * place, leaving the former program as ".old" until CleanupOld removes it. InstallLock compares
 * the file now at the path with a FileID that IdentifyFile must have taken earlier. SaveState and
 * LoadState pass their time through formatTime and parseTime.
 */
#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "platform/files.h"

namespace trevok::update {

namespace {

// A failed system call, kept with its errno until Replace tells permission from the rest.
struct SysError {
  // Together these give the message "op path: reason". The errno is stored because the cleanup
  // calls made on the way out may overwrite it.
  std::string op, path;
  int err;
};

SysError sysError(const std::string& op, const std::string& path, int err) { return {op, path, err}; }

// write may accept fewer bytes than offered, so the loop goes on with the remainder, and a call
// interrupted by a signal is repeated. The name serves only the error.
void writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw sysError("write", name, errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void replace(const std::string& path, std::string_view bytes) {
  mode_t mode = 0755;
  struct stat st {};
  // The present file's permission bits carry over, with execution by the owner added: 0644 becomes
  // 0744.
  if (::stat(path.c_str(), &st) == 0) mode = (st.st_mode & 07777) | S_IXUSR;

  std::string tmp;
  // The temporary file shares the target's directory because rename cannot cross file systems.
  const std::string dir = platform::dirName(path);
  platform::RemovedOnSignal removedOnSignal;
  int fd = platform::openNewFile(-1, dir, ".trevok-update-", "", removedOnSignal, tmp);
  if (fd < 0) throw sysError("create temporary file in", dir, errno);
  try {
    writeAll(fd, bytes, tmp);
    // The contents must reach the disk before the rename, or a crash could leave path naming an
    // incomplete program.
    if (::fsync(fd) != 0) throw sysError("sync", tmp, errno);
    // Unlike a mode given at creation, fchmod is not reduced by the umask.
    if (::fchmod(fd, mode) != 0) throw sysError("chmod", tmp, errno);
    int rc = ::close(fd);
    // Cleared before the result is checked, so that the handler below does not close the same
    // number twice.
    fd = -1;
    if (rc != 0) throw sysError("close", tmp, errno);

    // link refuses a name that exists, so an ".old" left from an earlier update has to go first.
    std::string old = path + ".old";
    ::unlink(old.c_str());
    // A second name for the program keeps it at path until the new one takes its place in
    // one step, so that an interrupt never finds path empty; without hard links it moves.
    bool linked = ::link(path.c_str(), old.c_str()) == 0;
    // With no file at path both calls fail, so a program must already be there.
    if (!linked && ::rename(path.c_str(), old.c_str()) != 0) throw sysError("rename", path, errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      // Saved first, as the rename that puts the program back may change errno. After a link
      // nothing needs undoing: path still names the former program.
      int err = errno;
      if (!linked) ::rename(old.c_str(), path.c_str());
      throw sysError("rename", tmp, err);
    }
    // The renames themselves reach the disk with the directory.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
}

}  // namespace

void Replace(const std::string& path, std::string_view bytes) {
  try {
    replace(path, bytes);
  } catch (const SysError& e) {
    bool permission = e.err == EACCES || e.err == EPERM || e.err == EROFS;
    throw ReplaceError(e.op + " " + e.path + ": " + std::strerror(e.err), permission);
  }
}

// A missing file or a failed removal is ignored.
void CleanupOld(const std::string& path) { ::unlink((path + ".old").c_str()); }

// Device and inode together identify a file, so a new program renamed to the same path gets a
// different FileID.
FileID IdentifyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw Error("stat " + path + ": " + std::strerror(errno));
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The lock is taken before the comparison; the other way round, another update could replace the
// program between the two. For a program "trevok" the lock file is ".trevok.lock" beside it.
InstallLock::InstallLock(const std::string& path, const FileID& running) {
  const std::string dir = platform::dirName(path);
  std::string name = path.substr(path.find_last_of('/') + 1);
  try {
    lock_ = std::make_unique<platform::FileLock>(platform::joinPath(dir, "." + name + ".lock"), true);
  } catch (const Error& e) {
    bool permission = ::access(dir.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
    throw ReplaceError(e.text(), permission);
  }
  // Updates that began from the same program: the first replaced it, the others stop here,
  // so that ".old" keeps the program that ran before and not a release just installed.
  FileID now;
  // A failed lookup is not reported by itself: now keeps its initial value and the comparison
  // decides.
  try {
    now = IdentifyFile(path);
  } catch (const Error&) {
  }
  if (now != running) {
    throw Error("another update replaced " + path + " while this one ran; nothing was installed");
  }
}

std::string formatTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ns / 1000000000);
  long frac = static_cast<long>(ns % 1000000000);
  // Division truncates toward zero, so times before 1970 leave a negative remainder. A quarter
  // second before the epoch becomes second -1 and 750000000 ns, printed as
  // "1969-12-31T23:59:59.75Z".
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  struct tm tm {};
  ::gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  // A fraction that is not zero has a nonzero digit, so stripping zeros stops before the point.
  if (frac != 0) {
    char f[16];
    std::snprintf(f, sizeof f, ".%09ld", frac);
    std::string fs = f;
    while (fs.back() == '0') fs.pop_back();
    out += fs;
  }
  return out + "Z";
}

// Writes t only on success, so a caller's value survives a false return.
bool parseTime(std::string_view text, std::chrono::system_clock::time_point& t) {
  using namespace std::chrono;
  int Y, M, D, h, m, s, n = 0;
  std::string str(text);
  // sscanf accepts shorter fields, so the 19 characters consumed are checked too:
  // "2024-1-2T03:04:05" stops at 17 and is refused.
  if (std::sscanf(str.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &s, &n) != 6 || n != 19) return false;
  std::string_view rest = text.substr(19);
  long long frac = 0;
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
      // Digits past the ninth are read but dropped. ".25" gives 25, which the loop below scales to
      // 250000000 ns.
      if (digits < 9) frac = frac * 10 + (rest[0] - '0');
      digits++;
      rest.remove_prefix(1);
    }
    if (digits == 0) return false;
    for (; digits < 9; digits++) frac *= 10;
  }
  long offset = 0;
  if (rest == "Z" || rest == "z") {
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2) return false;
    // The offset is subtracted later, so 12:00 at "+02:00" is stored as 10:00 UTC.
    offset = (rest[0] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
  } else {
    return false;
  }
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || s > 60) return false;
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0: March 2024 is 124 and 2.
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  time_t secs = ::timegm(&tm) - offset;
  t = system_clock::time_point(duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(frac)));
  return true;
}

// The fields of st are set only after both values have been read, so the result is either a
// complete state or the default one.
State LoadState(const std::string& path) {
  State st;
  try {
    bool missing = false;
    std::string text = platform::readFile(path, &missing);
    if (missing) return st;
    auto j = nlohmann::json::parse(text);
    if (!j.is_object() || !j.contains("checked_at") || !j["checked_at"].is_string()) return st;
    std::chrono::system_clock::time_point t;
    if (!parseTime(j["checked_at"].get<std::string>(), t)) return st;
    std::string latest;
    // SaveState leaves out an empty "latest", so its absence is normal; a value of another type
    // discards the whole state.
    if (j.contains("latest")) {
      if (!j["latest"].is_string()) return st;
      latest = j["latest"].get<std::string>();
    }
    st.checkedAt = t;
    st.latest = latest;
  } catch (...) {
    // Unreadable or malformed: as if never checked.
  }
  return st;
}

void SaveState(const std::string& path, const State& state) {
  nlohmann::ordered_json j;
  j["checked_at"] = formatTime(state.checkedAt);
  if (!state.latest.empty()) j["latest"] = state.latest;
  std::string dir = platform::dirName(path);
  platform::mkdirAll(dir, 0700);
  // The replace handler puts a substitute character for invalid UTF-8, on which dump would
  // otherwise throw.
  platform::writeFileAtomic(path, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600,
                            ".update-check-", "");
}

}  // namespace trevok::update
