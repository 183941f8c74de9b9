// Services of the running process: the real IO record and signal-driven cancellation.
#pragma once

#include <signal.h>

#include <string>

#include "base/context.h"
#include "platform/io.h"

namespace trevok::platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file or pipe
// the program opens later takes the place of a standard stream. Called first in main.
void openClosedStandardStreams();

// The process's own IO record. Throws Error when the working directory is unknown.
IO processIO();

// While alive, SIGINT and SIGTERM cancel ctx. When nothing watches ctx (no request in
// flight, see Context::Watch) or at the second signal, the process ends at once as a
// cancelled command does: the files of RemovedOnSignal removed, the echo of the console
// restored if the secret reader had turned it off, the cancel text on standard error,
// exit code 2.
class SignalWatcher {
 public:
  explicit SignalWatcher(Ctx ctx);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  Ctx ctx_;
};

// While alive, writing to a pipe whose reader has gone fails with EPIPE (the stream then
// reports a write error) instead of ending the process with SIGPIPE.
class BrokenPipeTolerated {
 public:
  BrokenPipeTolerated();
  ~BrokenPipeTolerated();
  BrokenPipeTolerated(const BrokenPipeTolerated&) = delete;
  BrokenPipeTolerated& operator=(const BrokenPipeTolerated&) = delete;

 private:
  struct sigaction old_ {};
};

// What the run loop prints for a cancelled command in the chosen format; the signal
// handler writes it when it ends the process. Default "trevok: context canceled\n".
void setCancelText(const std::string& text);

}  // namespace trevok::platform
