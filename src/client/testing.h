// Seams for tests: they scale the waits of the retry policy, the time limit of one
// attempt and the cap on an answer's size down, so that the rules can be checked
// quickly. Not for use by the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "client/client.h"

namespace trevok::client {

struct TestAccess {
  // Replaces the default backoff (0.5 s << attempt).
  static void SetBackoff(Client& c, Backoff backoff) { c.backoff_ = std::move(backoff); }
  // Replaces the wait between attempts; it returns false when the context ended first.
  static void SetWait(Client& c, std::function<bool(const Ctx&, std::chrono::nanoseconds)> wait) {
    c.wait_ = std::move(wait);
  }
  // Replaces the 30-second limit of one attempt.
  static void SetAttemptLimit(Client& c, std::chrono::milliseconds limit) { c.attemptLimit_ = limit; }
  // Replaces the 1 GiB cap on an answer's decoded size.
  static void SetMaxBody(Client& c, uint64_t bytes) { c.maxBody_ = bytes; }
};

}  // namespace trevok::client
