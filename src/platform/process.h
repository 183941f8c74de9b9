// Services of the running process: the real IO record and signal-driven cancellation.
#pragma once

#include "base/context.h"
#include "platform/io.h"

namespace trevok::platform {

// The process's own IO record. Throws Error when the working directory is unknown.
IO processIO();

// Cancels ctx on SIGINT or SIGTERM from a watcher thread; undone by the returned guard.
class SignalWatcher {
 public:
  explicit SignalWatcher(Ctx ctx);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  struct State;
  State* state_;
};

}  // namespace trevok::platform
