// Test cases: listing with filters, one test case with everything linked to it, and
// changing its links and its place in the structure. Each operation takes the session
// and its one input record and returns its view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "ops/input.h"
#include "views/linked.h"
#include "views/testcases.h"

namespace trevok::ops {

class Session;

struct TestCaseQuery {
  std::string Mode{};
  std::string Component{};
  std::string Capability{};
  std::string Search{};
  int64_t Limit = 0;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("mode", r.Mode, Optional, "manual or automatic; omit for both");
    f("component", r.Component, Optional, "component name or ID");
    f("capability", r.Capability, Optional, "capability name or ID");
    f("search", r.Search, Optional, "case-insensitive text in title or test identifier");
    f("limit", r.Limit, Optional, "return at most this many items; 0 for all");
  }
};

// One test case by reference.
struct TestCaseRef {
  std::string Ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the test case: test identifier, short ID or ID");
  }
};

// What to link a test case to, or unlink it from.
struct TestCaseLinks {
  std::string TestCase{};
  std::string Requirement{};
  std::vector<std::string> Constraints{};
  std::string Capability{};
  std::string Component{};
  bool Unlink = false;  // not serialised: remove the links instead
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("test_case", r.TestCase, Required, "the test case: test identifier, short ID or ID");
    f("requirement", r.Requirement, Optional, "requirement the test case verifies, e.g. FR-12");
    f("constraints", r.Constraints, Optional, "constraints the test case verifies, e.g. SC-30");
    f("capability", r.Capability, Optional,
      "capability (name or ID) the test case belongs to; replaces its current one");
    f("component", r.Component, Optional, "component (name or ID) the test case belongs to; replaces its current one");
  }
};

std::vector<TestCaseSummary> ListTestCases(Session& s, const Ctx& ctx, const TestCaseQuery& q);
TestCaseDetail ShowTestCase(Session& s, const Ctx& ctx, const TestCaseRef& in);
// Linking leaves a requirement or constraint that is linked already as it is and names it in
// the result.
Linked<TestCaseDetail> LinkTestCase(Session& s, const Ctx& ctx, const TestCaseLinks& in);

}  // namespace trevok::ops
