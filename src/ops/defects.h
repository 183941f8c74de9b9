// Defects, the product's bugs and issues: their input records and operations, and the
// archiving of an item of any kind. Each operation takes the session and its one input
// record and returns its view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/ref.h"
#include "ops/input.h"
#include "ops/items.h"
#include "views/defects.h"

namespace trevok::ops {

class Session;

struct DefectQuery {
  bool Open = false;
  std::string Criticality{};
  std::string Status{};
  std::string Search{};
  std::string Archived{};
  int64_t Limit = 0;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("open", r.Open, Optional, "only defects whose status is not a closed one");
    f("criticality", r.Criticality, Optional, "critical, high, medium or low");
    f("status", r.Status, Optional, "status name (case-insensitive)");
    f("search", r.Search, Optional, "case-insensitive text in title");
    f("archived", r.Archived, Optional,
      "include or only to list archived defects too or only them; by default they are left out");
    f("limit", r.Limit, Optional, "return at most this many items; 0 for all");
  }
};

// One defect by reference.
struct DefectRef {
  std::string Ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the defect: identifier (DF-17), short ID or ID");
  }
};

struct NewDefect {
  std::string Title{};
  std::string Description{};
  std::string Criticality{};
  std::string Status{};
  std::string TestCase{};
  std::string Requirement{};
  int64_t Priority = 0;
  std::vector<std::string> Components{};
  std::vector<std::string> Capabilities{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("title", r.Title, Required, "short summary of the bug");
    f("description", r.Description, Optional,
      "Markdown description: steps to reproduce, expected and actual behaviour");
    f("criticality", r.Criticality, Optional, "critical, high, medium (default) or low");
    f("status", r.Status, Optional, "initial status name; omit for the default");
    f("test_case", r.TestCase, Optional, "test case that reveals the defect: test identifier, short ID or ID");
    f("requirement", r.Requirement, Optional, "requirement or task the defect violates, e.g. FR-12");
    f("priority", r.Priority, Optional, "priority: 1 is the highest, higher numbers come later; omit or 0 for none");
    f("components", r.Components, Optional, "components (name or ID) the defect affects");
    f("capabilities", r.Capabilities, Optional, "capabilities (name or ID) the defect affects");
  }
};

// Absent priority: unchanged.
struct DefectChange {
  std::string Ref{};
  std::optional<int64_t> Priority{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the defect: identifier (DF-17), short ID or ID");
    f("priority", r.Priority, Optional,
      "new priority: 1 is the highest, higher numbers come later, 0 removes the priority");
  }
};

// What to link a defect to, or unlink it from.
struct DefectLinks {
  std::string Defect{};
  std::vector<std::string> Requirements{};
  std::vector<std::string> TestCases{};
  std::vector<std::string> Components{};
  std::vector<std::string> Capabilities{};
  bool Unlink = false;  // not serialised: remove the links instead
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("defect", r.Defect, Required, "the defect, e.g. DF-17");
    f("requirements", r.Requirements, Optional, "requirements or tasks, e.g. FR-12");
    f("test_cases", r.TestCases, Optional, "test cases: test identifier, short ID or ID");
    f("components", r.Components, Optional, "components (name or ID)");
    f("capabilities", r.Capabilities, Optional, "capabilities (name or ID)");
  }
  bool empty() const { return Requirements.empty() && TestCases.empty() && Components.empty() && Capabilities.empty(); }
};

std::vector<DefectSummary> ListDefects(Session& s, const Ctx& ctx, const DefectQuery& q);
DefectDetail ShowDefect(Session& s, const Ctx& ctx, const DefectRef& in);
DefectDetail CreateDefect(Session& s, const Ctx& ctx, const NewDefect& in);
DefectDetail UpdateDefect(Session& s, const Ctx& ctx, const DefectChange& in);
DefectDetail SetDefectStatus(Session& s, const Ctx& ctx, const StatusChange& in);
DefectDetail LinkDefect(Session& s, const Ctx& ctx, const DefectLinks& in);
DefectDetail SetDefectArchived(Session& s, const Ctx& ctx, const ArchiveChange& in);
trevok::Ref DeleteDefect(Session& s, const Ctx& ctx, const DefectRef& in);

// Archives or brings back a requirement, task or defect: the reference is tried as a
// requirement or task first (held to the change's kind), then as a defect.
ArchiveResult SetArchived(Session& s, const Ctx& ctx, const ArchiveChange& in);

}  // namespace trevok::ops
