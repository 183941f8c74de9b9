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
#include <thread>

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

// The watcher thread waits on a self-pipe that the async-signal-safe handler writes to.
struct SignalWatcher::State {
  Ctx ctx;
  int pipe[2] = {-1, -1};
  std::thread thread;
  struct sigaction oldInt{}, oldTerm{};
};

namespace {
int gSignalPipe = -1;

void onSignal(int) {
  int saved = errno;
  if (gSignalPipe >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe, &c, 1);
  }
  errno = saved;
}
}  // namespace

SignalWatcher::SignalWatcher(Ctx ctx) : state_(new State) {
  state_->ctx = std::move(ctx);
  if (::pipe2(state_->pipe, O_CLOEXEC) != 0) return;
  gSignalPipe = state_->pipe[1];
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &state_->oldInt);
  sigaction(SIGTERM, &sa, &state_->oldTerm);
  State* st = state_;
  st->thread = std::thread([st] {
    char c;
    for (;;) {
      ssize_t n = ::read(st->pipe[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == 0) return;  // closed or asked to stop
      st->ctx->cancel();
    }
  });
}

SignalWatcher::~SignalWatcher() {
  if (state_->pipe[1] >= 0) {
    sigaction(SIGINT, &state_->oldInt, nullptr);
    sigaction(SIGTERM, &state_->oldTerm, nullptr);
    gSignalPipe = -1;
    char stop = 0;
    [[maybe_unused]] ssize_t n = ::write(state_->pipe[1], &stop, 1);
    if (state_->thread.joinable()) state_->thread.join();
    ::close(state_->pipe[0]);
    ::close(state_->pipe[1]);
  }
  delete state_;
}

}  // namespace trevok::platform
