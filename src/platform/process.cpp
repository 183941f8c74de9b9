#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/error.h"
#include "platform/files.h"

namespace trevok::platform {

namespace {

// The console settings before the secret reader turned the echo off, for the signal
// handler to restore; gEchoOff says whether they are to be restored.
termios gSavedTermios{};
std::atomic<bool> gEchoOff{false};

std::string readSecretLine() {
  termios old{};
  bool restore = tcgetattr(STDIN_FILENO, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    gSavedTermios = old;
    gEchoOff.store(true);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  int err = 0;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0 || c == '\n') break;
    line += c;
  }
  if (restore) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    gEchoOff.store(false);
  }
  if (err) throw Error(std::strerror(err));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor: this one, as those below it are open by now.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened > fd) ::close(opened);
  }
}

IO processIO() {
  IO io;
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) throw Error(std::string("getwd: ") + std::strerror(errno));
  io.Cwd = buf;
  io.Stdin = &std::cin;
  io.StdinFD = STDIN_FILENO;
  io.Stdout = &std::cout;
  io.Stderr = &std::cerr;
  io.Getenv = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
  };
  io.StdinIsTTY = ::isatty(STDIN_FILENO) == 1;
  io.StderrIsTTY = ::isatty(STDERR_FILENO) == 1;
  io.ReadSecret = readSecretLine;
  io.Executable = []() {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) throw Error(std::string("executable path: ") + std::strerror(errno));
    return std::string(path, static_cast<size_t>(n));
  };
  return io;
}

namespace {

// The context the handler cancels. Context::cancel is async-signal-safe.
std::atomic<Context*> gSignalContext{nullptr};
std::atomic<int> gSignals{0};
struct sigaction gOldInt {
}, gOldTerm{};

// Two buffers for the cancel text, so that the handler never reads one being written.
constexpr size_t kCancelTextMax = 512;
char gCancelTexts[2][kCancelTextMax] = {"trevok: context canceled\n", ""};
std::atomic<int> gCancelText{0};

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Ends the process as a cancelled command ends; only async-signal-safe calls.
[[noreturn]] void endCancelled() {
  removeFilesOnSignal();  // temporary files and lock files of work cut short
  if (gEchoOff.load()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
    writeAll(STDERR_FILENO, "\n", 1);  // the prompt's line was never ended
  }
  const char* text = gCancelTexts[gCancelText.load()];
  writeAll(STDERR_FILENO, text, std::strlen(text));
  ::_exit(2);
}

void onSignal(int) {
  int saved = errno;
  Context* c = gSignalContext.load();
  bool first = gSignals.fetch_add(1) == 0;
  if (c) c->cancel();
  // The first signal is left to whatever watches the context; nothing does, or it is a
  // second signal: end now.
  if (!first || !c || !c->watched()) endCancelled();
  errno = saved;
}

}  // namespace

BrokenPipeTolerated::BrokenPipeTolerated() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_);
}

BrokenPipeTolerated::~BrokenPipeTolerated() { sigaction(SIGPIPE, &old_, nullptr); }

void setCancelText(const std::string& text) {
  int next = 1 - gCancelText.load();
  size_t n = std::min(text.size(), kCancelTextMax - 1);
  std::memcpy(gCancelTexts[next], text.data(), n);
  gCancelTexts[next][n] = '\0';
  gCancelText.store(next);
}

SignalWatcher::SignalWatcher(Ctx ctx) : ctx_(std::move(ctx)) {
  gSignalContext.store(ctx_.get());
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &gOldInt);
  sigaction(SIGTERM, &sa, &gOldTerm);
}

SignalWatcher::~SignalWatcher() {
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGTERM, &gOldTerm, nullptr);
  gSignalContext.store(nullptr);
}

}  // namespace trevok::platform
