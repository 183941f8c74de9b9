/*
 * Cancellation that can interrupt a sleep. cancel sets a flag and writes one byte to a pipe, on
 * whose read end sleepFor polls; nothing here reads that byte, so the pipe stays readable and
 * wakes every sleeper.
 */
#include "base/context.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/error.h"

namespace trevok {

Context::Context() {
  // Without a pipe both ends are -1, and sleepFor checks the flag between naps of at most 10 ms.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

Context::~Context() {
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

void Context::cancel() {
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  if (wake_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
  }
}

void Context::check() const {
  if (cancelled()) throw Error::cancelled();
}

// Returns true once the time has passed, false if cancelled, even when that happened before the
// call.
bool Context::sleepFor(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  auto deadline = steady_clock::now() + d;
  while (!cancelled()) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (deadline <= steady_clock::now()) return true;
    if (wake_[0] < 0) {
      std::this_thread::sleep_for(std::min<nanoseconds>(deadline - steady_clock::now(), milliseconds(10)));
      continue;
    }
    pollfd p{wake_[0], POLLIN, 0};
    // Round up so that a sub-millisecond rest does not spin.
    int ms = static_cast<int>(left.count()) + 1;
    int rc = ::poll(&p, 1, ms);
    if (rc < 0 && errno != EINTR) return !cancelled();
  }
  return false;
}

}  // namespace trevok
