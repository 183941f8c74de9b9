#include "base/context.h"

#include "base/error.h"

namespace trevok {

void Context::cancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

void Context::check() const {
  if (cancelled()) throw Error::cancelled();
}

bool Context::sleepFor(std::chrono::nanoseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return cancelled(); });
}

}  // namespace trevok
