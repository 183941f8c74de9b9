#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <atomic>

#include "base/error.h"

namespace trevok::platform {

namespace {

std::string readSecretLine() {
  termios old{};
  bool restore = tcgetattr(STDIN_FILENO, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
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
  if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  if (err) throw Error(std::strerror(err));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

IO processIO() {
  IO io;
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) throw Error(std::string("getwd: ") + std::strerror(errno));
  io.Cwd = buf;
  io.Stdin = &std::cin;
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
struct sigaction gOldInt {}, gOldTerm{};

void onSignal(int) {
  int saved = errno;
  if (Context* c = gSignalContext.load()) c->cancel();
  errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(Ctx ctx) : ctx_(std::move(ctx)) {
  gSignalContext.store(ctx_.get());
  struct sigaction sa{};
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
