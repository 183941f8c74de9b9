/*
 * Checks values that several operations take: each check returns quietly on good input and throws
 * an Error otherwise.
 */
#include "ops/items.h"

#include "base/error.h"
#include "base/quote.h"
#include "ops/session.h"

namespace trevok::ops {

void StatusChange::validate() const {
  if (trim(Ref).empty()) throw Error("an item reference is required");
  if (trim(Status).empty()) throw Error("a status name is required");
}

void checkArchived(const std::string& option) {
  if (option.empty() || option == "include" || option == "only") return;
  throw Error("unknown archived option " + quote(option) + " (want include or only)");
}

// Unset and 0 both pass; -1 throws, with the number in the message.
void checkPriority(std::optional<int64_t> priority) {
  if (!priority || *priority >= 0) return;
  throw Error("priority must be 0 (none) or a positive number, not " + std::to_string(*priority));
}

}  // namespace trevok::ops
