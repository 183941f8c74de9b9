// Cancellation shared by everything one invocation runs. An interrupt or termination
// signal cancels the root context; requests poll it, waits wake at once.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace trevok {

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  static std::shared_ptr<Context> background() { return std::make_shared<Context>(); }

  // Async-signal-safe: only an atomic store and a write to a pipe.
  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Throws the cancellation error when cancelled.
  void check() const;
  // Sleeps for d; returns false at once when the context is (or becomes) cancelled.
  bool sleepFor(std::chrono::nanoseconds d);

  // Marks, while alive, that something waits on the context and will see a cancellation
  // (a request in flight or its retry wait). With none, an interrupt has nothing to stop
  // and ends the process instead (platform/process.h).
  class Watch {
   public:
    explicit Watch(Context* c) : c_(c) {
      if (c_) c_->watchers_.fetch_add(1, std::memory_order_acq_rel);
    }
    ~Watch() {
      if (c_) c_->watchers_.fetch_sub(1, std::memory_order_acq_rel);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    Context* c_;
  };
  // Async-signal-safe.
  bool watched() const { return watchers_.load(std::memory_order_acquire) > 0; }

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<int> watchers_{0};
  int wake_[2] = {-1, -1};  // written once on cancel; waits poll the read end
};

using Ctx = std::shared_ptr<Context>;

}  // namespace trevok
