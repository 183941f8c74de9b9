// utest's operation: test reports read as streams (a report of hundreds of MB is never held
// whole), the revision and branch found, and the results recorded as a test run. Standard
// input can be copied to standard output as it arrives, so that a CI log shows the tests'
// progress while they run.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "ingest/ingest.h"
#include "platform/io.h"
#include "views/utest.h"

namespace trevok::ops {

class Session;

// Where reports come from and how they are read.
struct ReportInput {
  std::vector<std::string> Files{};  // relative to the working directory; none: standard input
  std::string Format = "auto";       // one of ingest::Formats
  std::string IdentifierStyle = "package";
  bool Copy = false;  // standard input goes on to standard output as it is read
};

// What the reports held besides their results.
struct ReportsRead {
  std::vector<std::string> Formats{};  // as detected, one per report
  std::vector<std::string> Errors{};
  bool CopyLost = false;  // standard output went away while the input was copied
  // The formats as sources ("go-test" for both Go formats), each once, joined by "+".
  std::string source() const;
};

// Reads the reports, handing each result on in reading order as soon as its report can no
// longer change it. A report that cannot be opened, read or parsed throws a usage error
// (exit code 1), a parse error with the report's name in front.
ReportsRead ReadReports(const IO& io, const ReportInput& in, const ingest::FormatResultSink& each);

struct TestRunInput {
  ReportInput Reports{};
  std::string Environment{};
  std::string Campaign{};  // name or ID; empty: the active campaign
  std::string Revision{};  // empty: from CI variables, else git
  std::string Branch{};    // the same
  bool DryRun = false;
};

// Reads the reports and sends their results as one run. A single report read from standard
// input for the active campaign goes to the server while it is read once its results pass
// streamFrom bytes of text (0: never); anything else goes whole once read.
UtestView RecordTestRun(Session& s, const Ctx& ctx, const IO& io, const TestRunInput& in, size_t streamFrom);

}  // namespace trevok::ops
