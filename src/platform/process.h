// Services of the running process: the real IO record and signal-driven cancellation.
#pragma once

#include "base/context.h"
#include "platform/io.h"

namespace trevok::platform {

// The process's own IO record. Throws Error when the working directory is unknown.
IO processIO();

// While alive, SIGINT and SIGTERM cancel ctx instead of ending the process.
class SignalWatcher {
 public:
  explicit SignalWatcher(Ctx ctx);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  Ctx ctx_;
};

}  // namespace trevok::platform
