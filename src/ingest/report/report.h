// The model every report format is read into: test results plus the problems that no
// single test explains.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::ingest::report {

inline constexpr std::string_view Passed = "passed";
inline constexpr std::string_view Failed = "failed";
inline constexpr std::string_view Skipped = "skipped";

// One test result.
struct Result {
  std::string Identifier;
  std::string Status;  // Passed, Failed or Skipped
  std::string Output;  // kept for failed tests only
  int64_t DurationMS = 0;
};

// Takes results one by one, in report order, instead of a Report keeping them.
using ResultSink = std::function<void(Result&&)>;

struct Report {
  std::vector<Result> Results;      // in report order
  std::vector<std::string> Errors;  // one line per problem outside any test, in report order

  // A report failed when it has an error line or a failed result.
  bool Failed() const;
};

}  // namespace trevok::ingest::report
