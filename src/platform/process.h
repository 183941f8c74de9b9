// Services of the running process: the real IO record and signal-driven cancellation.
#pragma once

#include <string>

#include "base/context.h"
#include "platform/io.h"

namespace trevok::platform {

// The process's own IO record. Throws Error when the working directory is unknown.
IO processIO();

// While alive, SIGINT and SIGTERM cancel ctx. When nothing watches ctx (no request in
// flight, see Context::Watch) or at the second signal, the process ends at once as a
// cancelled command does: the echo of the console restored if the secret reader had
// turned it off, the cancel text on standard error, exit code 2.
class SignalWatcher {
 public:
  explicit SignalWatcher(Ctx ctx);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  Ctx ctx_;
};

// What the run loop prints for a cancelled command in the chosen format; the signal
// handler writes it when it ends the process. Default "trevok: context canceled\n".
void setCancelText(const std::string& text);

}  // namespace trevok::platform
