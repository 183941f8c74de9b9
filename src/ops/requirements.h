// Requirements and tasks: their input records and operations. Each operation takes the
// session and its one input record and returns its view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "ops/input.h"
#include "ops/items.h"
#include "views/requirements.h"

namespace trevok::ops {

class Session;

// Kind, status, category, sprint and archived go into the server request; the search text, the
// three flags and the limit are applied to the items it returns. An item must pass every filter
// that is given.
struct RequirementQuery {
  std::string Kind{};
  std::string Status{};
  std::string Category{};
  std::string Sprint{};
  std::string Search{};
  // The flags only narrow the list. False means "don't filter", so Open = false returns open and
  // closed items alike, not just closed ones.
  bool Open = false;
  bool Active = false;
  bool Coarse = false;
  // Matched exactly by checkArchived: empty, "include" or "only"; anything else is an error.
  std::string Archived{};
  // Counts items after all filters. A negative value acts like 0 and returns everything.
  int64_t Limit = 0;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("kind", r.Kind, Optional, "requirement or task; omit for both");
    f("status", r.Status, Optional, "status name (case-insensitive)");
    f("category", r.Category, Optional, "category prefix (e.g. FR) or name");
    f("sprint", r.Sprint, Optional, "sprint name or ID, or 'current' for the active sprint");
    f("search", r.Search, Optional, "case-insensitive text in title or identifier");
    f("open", r.Open, Optional, "only items whose status is not a closed one");
    f("active", r.Active, Optional, "only items activated for work");
    f("coarse", r.Coarse, Optional, "only items marked as needing refinement");
    f("archived", r.Archived, Optional,
      "include or only to list archived items too or only them; by default they are left out");
    f("limit", r.Limit, Optional, "return at most this many items; 0 for all");
  }
};

// One requirement or task by reference.
struct RequirementRef {
  // The write operations build this record as {item.ID} to read an item back, so Ref has to stay
  // the first member.
  std::string Ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the item: identifier (FR-12) or ID");
  }
};

// The decoder insists only on the title key; CreateBacklogItem also refuses a title that is blank
// after trimming.
struct NewBacklogItem {
  std::string Kind{};
  std::string Title{};
  std::string Category{};
  std::string Parent{};
  std::string Status{};
  std::string Description{};
  std::string DefinitionOfDone{};
  // A plain number is enough, because a new item has no earlier priority to keep: absent and 0
  // both mean none. A negative one is refused.
  int64_t Priority = 0;
  // A task with a non-empty list is refused, not created without the links.
  std::vector<std::string> Capabilities{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("kind", r.Kind, Optional, "task (default) or requirement");
    f("title", r.Title, Required, "short title");
    f("category", r.Category, Optional,
      "category prefix (e.g. MT) or name; omit for the product's default category of that kind");
    f("parent", r.Parent, Optional, "identifier of the requirement this item refines, e.g. FR-12");
    f("status", r.Status, Optional, "initial status name; omit for the default");
    f("description", r.Description, Optional, "Markdown description");
    f("definition_of_done", r.DefinitionOfDone, Optional, "Markdown definition of done");
    f("priority", r.Priority, Optional, "priority: 1 is the highest, higher numbers come later; omit or 0 for none");
    f("capabilities", r.Capabilities, Optional,
      "names or IDs of the capabilities a requirement belongs to; not for tasks, which reach capabilities "
      "through their parent");
  }
};

// Absent parent or priority: unchanged.
struct BacklogItemChange {
  std::string Ref{};
  // Unset keeps the present parent, while a set but blank text moves the item to the top level.
  std::optional<std::string> Parent{};
  // Here 0 differs from absent: {"ref": "FR-12", "priority": 0} removes the priority, while
  // {"ref": "FR-12"} alone is refused as nothing to change.
  std::optional<int64_t> Priority{};
  // No input key reaches this member, so after decoding it is empty until the caller sets it.
  std::string Kind{};  // not serialised: restricts the item's kind
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the item: identifier (FR-12) or ID");
    f("parent", r.Parent, Optional,
      "identifier of the new parent requirement or task, e.g. FR-3; empty moves the item to the top level");
    f("priority", r.Priority, Optional,
      "new priority: 1 is the highest, higher numbers come later, 0 removes the priority");
  }
};

// The children value is compared as written, so "Delete" is refused before the item is looked up.
struct BacklogItemDeletion {
  std::string Ref{};
  std::string Children{};  // "" or "keep": children move to the item's parent; "delete": deleted too
  std::string Kind{};      // not serialised: restricts the item's kind
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the item: identifier (FR-12) or ID");
    f("children", r.Children, Optional,
      "keep (default) moves the children to the item's parent; delete deletes them too");
  }
};

// Keeps the order in which the server lists the items.
std::vector<RequirementSummary> ListRequirements(Session& s, const Ctx& ctx, const RequirementQuery& q);
RequirementDetail ShowRequirement(Session& s, const Ctx& ctx, const RequirementRef& in);
RequirementDetail CreateBacklogItem(Session& s, const Ctx& ctx, const NewBacklogItem& in);
RequirementDetail UpdateBacklogItem(Session& s, const Ctx& ctx, const BacklogItemChange& in);
// Serves tasks too. A blank reference or status is refused before anything is looked up.
RequirementDetail SetRequirementStatus(Session& s, const Ctx& ctx, const StatusChange& in);
RequirementDetail SetRequirementArchived(Session& s, const Ctx& ctx, const ArchiveChange& in);
// Returns the item's reference and kind as they were just before the deletion, not a detail view
// like the other writes.
DeletedItem DeleteBacklogItem(Session& s, const Ctx& ctx, const BacklogItemDeletion& in);

}  // namespace trevok::ops
