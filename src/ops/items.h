// What several domains share: the inputs of status and archive changes, and the checks of
// options that requirement and defect operations both take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ops/input.h"

namespace trevok::ops {

// Moves a requirement, task or defect to another status by name.
struct StatusChange {
  std::string Ref{};
  std::string Status{};
  std::string Kind{};  // not serialised: restricts the item's kind
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the item: identifier (FR-12) or ID; for defects the short ID or ID");
    f("status", r.Status, Required, "status name as shown by the workflow, e.g. In Progress (case-insensitive)");
  }
  // A blank reference or status name is refused.
  void validate() const;
};

// Archives an item or brings it back.
struct ArchiveChange {
  std::string Ref{};
  bool Archived = false;
  std::string Kind{};  // not serialised: restricts the item's kind
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the item: identifier (FR-12, DF-17) or ID");
    f("archived", r.Archived, Required, "true archives the item, false brings it back");
  }
};

// Fails unless the archived option is "", "include" or "only".
void checkArchived(const std::string& option);
// Fails on a negative priority.
void checkPriority(std::optional<int64_t> priority);

}  // namespace trevok::ops
