// Cancellation shared by everything one invocation runs. An interrupt or termination
// signal cancels the root context; requests poll it, waits wake at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace trevok {

class Context {
 public:
  static std::shared_ptr<Context> background() { return std::make_shared<Context>(); }

  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Throws the cancellation error when cancelled.
  void check() const;
  // Sleeps for d; returns false at once when the context is (or becomes) cancelled.
  bool sleepFor(std::chrono::nanoseconds d);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::condition_variable cv_;
};

using Ctx = std::shared_ptr<Context>;

}  // namespace trevok
