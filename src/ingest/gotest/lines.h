// Line recognisers shared by the two Go parsers and by format detection.
#pragma once

#include <string_view>

#include "ingest/gotest/gotest.h"

namespace trevok::ingest::gotest {

// "=== RUN   TestName" (also PAUSE, CONT, NAME).
struct RunLine {
  std::string_view verb;
  std::string_view name;
};
bool matchRunLine(std::string_view line, RunLine& out);

// "    --- FAIL: TestName (0.01s)" (also PASS, SKIP).
struct ResultLine {
  std::string_view verb;
  std::string_view name;
  std::string_view seconds;
};
bool matchResultLine(std::string_view line, ResultLine& out);

// Whether an output line is a frame of the test runner ("=== RUN", "--- FAIL:", ...),
// after leading blanks.
bool isFrame(std::string_view output);

}  // namespace trevok::ingest::gotest
