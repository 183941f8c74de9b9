// Writes on the backlog, constraints, defects and comments. None retries: only reads do.
#include "client/calls.h"

namespace trevok::client {

using S = const std::string&;
using J = nlohmann::ordered_json;

// The record type is named as a template argument because it appears only in the return value.
// Creating posts to the collection path, with no id: that comes back in the returned record.
client::Requirement Client::CreateRequirement(const Ctx& ctx, S product, const RequirementCreate& create) const {
  return sendRecord<client::Requirement>(*this, ctx, "POST", productPath(product, {"requirements"}), create);
}

client::Requirement Client::UpdateRequirement(const Ctx& ctx, S product, S id, const RequirementPatch& patch) const {
  return sendRecord<client::Requirement>(*this, ctx, "PATCH", productPath(product, {"requirements", id}), patch);
}

// childrenMode travels in the query as "children", since this DELETE has no body. It is passed on
// unchecked, even when empty.
void Client::DeleteRequirement(const Ctx& ctx, S product, S id, S childrenMode) const {
  Do(ctx, "DELETE", withQuery(productPath(product, {"requirements", id}), {{"children", {childrenMode}}}),
     std::nullopt);
}

client::Constraint Client::CreateConstraint(const Ctx& ctx, S product, const ConstraintCreate& create) const {
  return sendRecord<client::Constraint>(*this, ctx, "POST", productPath(product, {"constraints"}), create);
}

client::Constraint Client::UpdateConstraint(const Ctx& ctx, S product, S id, const ConstraintPatch& patch) const {
  return sendRecord<client::Constraint>(*this, ctx, "PATCH", productPath(product, {"constraints", id}), patch);
}

void Client::LinkConstraintCapability(const Ctx& ctx, S product, S id, S capabilityID) const {
  // The doubled braces make an object: a list of pairs that each start with a string becomes
  // {"capability_id": ...}, where a single pair of braces would give a two-element array.
  Do(ctx, "POST", productPath(product, {"constraints", id, "capabilities"}), J{{"capability_id", capabilityID}});
}

// Linking names the capability in the body, unlinking names it in the path: constraint C1 and
// capability K2 give the segments constraints, C1, capabilities, K2.
void Client::UnlinkConstraintCapability(const Ctx& ctx, S product, S id, S capabilityID) const {
  Do(ctx, "DELETE", productPath(product, {"constraints", id, "capabilities", capabilityID}), std::nullopt);
}

client::Defect Client::CreateDefect(const Ctx& ctx, S product, const DefectCreate& create) const {
  return sendRecord<client::Defect>(*this, ctx, "POST", productPath(product, {"defects"}), create);
}

client::Defect Client::UpdateDefect(const Ctx& ctx, S product, S id, const DefectPatch& patch) const {
  return sendRecord<client::Defect>(*this, ctx, "PATCH", productPath(product, {"defects", id}), patch);
}

void Client::AddDefectLink(const Ctx& ctx, S product, S id, S targetType, S targetID) const {
  Do(ctx, "POST", productPath(product, {"defects", id, "links"}),
     J{{"target_type", targetType}, {"target_id", targetID}});
}

// linkID is the link's own id, not the targetID given to AddDefectLink. That call returns nothing,
// so the caller has to get the id from elsewhere.
void Client::RemoveDefectLink(const Ctx& ctx, S product, S id, S linkID) const {
  Do(ctx, "DELETE", productPath(product, {"defects", id, "links", linkID}), std::nullopt);
}

void Client::DeleteDefect(const Ctx& ctx, S product, S id) const {
  Do(ctx, "DELETE", productPath(product, {"defects", id}), std::nullopt);
}

// The owner goes in the body, not the path, so one path serves every ownerType.
client::Comment Client::CreateComment(const Ctx& ctx, S product, S ownerType, S ownerID, S body) const {
  return sendRecord<client::Comment>(*this, ctx, "POST", productPath(product, {"comments"}),
                                     J{{"owner_type", ownerType}, {"owner_id", ownerID}, {"body", body}});
}

}  // namespace trevok::client
