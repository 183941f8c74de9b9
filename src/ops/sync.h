// Test case synchronisation: one automatic test case for every top-level test of a run
// that no test case carries yet, so that a later upload of the run's results can record
// every test. Subtests roll up into their parent when the parent is in the same run.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "ops/input.h"
#include "views/testcases.h"

namespace trevok::ops {

class Session;

// The tests of a run (as identifiers, or a report to read them from) and where the new
// test cases go. Every key is optional: the operation says what is missing.
struct TestSync {
  std::vector<std::string> Identifiers{};
  std::string Report{};
  std::string IdentifierStyle{};
  std::string Capability{};
  std::string Component{};
  std::string PyramidLevel{};
  std::string Requirement{};
  std::vector<std::string> Constraints{};
  bool DryRun = false;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("test_identifiers", r.Identifiers, Optional,
      "test identifiers from a test run, e.g. example.com/shop/cart.TestCheckout; give these or report");
    f("report", r.Report, Optional,
      "a test report to read the identifiers from: go test -json or -v output, or JUnit XML");
    f("identifier_style", r.IdentifierStyle, Optional,
      "package (default: pkg/path.TestName) or name (TestName); must match how the CI uploads results");
    f("capability", r.Capability, Optional, "capability (name or ID) to file the new test cases under");
    f("component", r.Component, Optional, "component (name or ID) to file the new test cases under");
    f("pyramid_level", r.PyramidLevel, Optional, "pyramid level (name or ID) of the new test cases, e.g. unit");
    f("requirement", r.Requirement, Optional, "requirement the new test cases verify, e.g. FR-12");
    f("constraints", r.Constraints, Optional, "constraints the new test cases verify, e.g. SC-30");
    f("dry_run", r.DryRun, Optional, "only list the test cases that would be created");
  }
};

// A synchronisation that failed after it had created test cases: the failure (its text,
// cause chain and class decide the message and exit code as for any Error) together with
// the result built so far, which lists the test cases that are complete (created and
// linked). A test case whose link failed exists on the server but is not in Partial; the
// error names it.
class SyncError : public Error {
 public:
  SyncError(const Error& failure, SyncResult partial) : Error(failure), Partial(std::move(partial)) {}
  SyncResult Partial;
};

// Creates the missing automatic test cases, in ascending order of test identifier. Every
// reference is resolved before anything is written. A failure before the first creation
// is thrown as it is (nothing was written); one after it is thrown as SyncError.
SyncResult SyncTestCases(Session& s, const Ctx& ctx, const TestSync& in);

// Whether a prefix of the identifier that ends just before one of its "/" is itself an
// identifier of the run.
bool isSubtest(std::string_view identifier, const std::set<std::string, std::less<>>& run);

// The title of a new test case: "TestAdd (app)" for "example.com/app.TestAdd"; identifiers
// without a package part (or whose last "/" follows the last ".") stay as they are.
std::string testTitle(const std::string& identifier);

}  // namespace trevok::ops
