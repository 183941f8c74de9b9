// The process I/O record: standard streams, environment, working directory and console
// facts. main builds it once; tests build their own with string streams.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "base/context.h"

namespace trevok {

struct IO {
  std::istream* Stdin = nullptr;
  // The descriptor behind Stdin when it is the process's own standard input (-1 for other
  // streams), for readers that must take input as it arrives rather than a buffer at a time.
  // Only one of the two is read by a command.
  int StdinFD = -1;
  std::ostream* Stdout = nullptr;
  std::ostream* Stderr = nullptr;
  // Environment lookup; an unset variable reads as empty.
  std::function<std::string(const std::string&)> Getenv;
  std::string Cwd;
  bool StdinIsTTY = false;
  // Reads one line from the console without echo; throws Error on failure. May be empty.
  std::function<std::string()> ReadSecret;
  bool StderrIsTTY = false;
  // Path of the running executable; throws Error on failure.
  std::function<std::string()> Executable;
  // The wait between retries of a server request; false when the context ended first.
  // Empty: the real wait. Tests record the waits instead of sleeping through them.
  std::function<bool(const Ctx&, std::chrono::nanoseconds)> Wait;
  // The client version when it is not the built-in one (tests of the update command).
  std::string Version;
};

}  // namespace trevok
