// Comments, stored per product with their owner (`owner_type`, `owner_id`).
#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

// The product list that holds owners of a type, or null for an unknown type.
const char* ownerList(const std::string& type) {
  // Tasks have no list of their own: both owner types lead to "requirements", and create tells
  // them apart by the item's kind.
  if (type == "requirement" || type == "task") return "requirements";
  if (type == "constraint") return "constraints";
  if (type == "defect") return "defects";
  if (type == "test_case") return "test_cases";
  if (type == "capability") return "capabilities";
  if (type == "component") return "components";
  if (type == "document") return "documents";
  return nullptr;
}

// The two filters work together, and an absent one ("") lets every comment through. With only
// owner_type=defect, the comments of all defects are listed, in stored order.
Reply list(Call& c) {
  std::string type = c.query("owner_type"), owner = c.query("owner_id");
  ListOut out;
  for (const auto& cm : Store::items(*c.product, "comments")) {
    if (!type.empty() && text(cm, "owner_type") != type) continue;
    if (!owner.empty() && text(cm, "owner_id") != owner) continue;
    out.add(cm, records::Comment);
  }
  return out.done();
}

Reply create(Call& c) {
  const json& b = c.body();
  std::string type = optText(b, "owner_type").value_or("");
  std::string owner = optText(b, "owner_id").value_or("");
  std::string body = optText(b, "body").value_or("");
  // A null here must end in the 400 below before the name is used for the lookup; badRequest does
  // not return.
  const char* listName = ownerList(type);
  if (!listName)
    badRequest(
        "owner_type must be requirement, task, constraint, defect, test_case, capability, component or "
        "document, not " +
        type);
  // The owner is looked up before the text is checked, so an unknown owner with a blank body gets
  // the 404, not the 400.
  const json* item = Store::byId(Store::items(*c.product, listName), owner);
  // Requirements and tasks share a list; the owner type must be the item's kind.
  if (!item || (std::string(listName) == "requirements" && text(*item, "kind") != type))
    notFound(type + " " + owner + " not found");
  // Trimming is only for the test; the body is stored as sent, with its outer blanks.
  if (trim(body).empty()) badRequest("the comment body is empty");
  json comment = {{"id", c.store.newId()},          {"owner_type", type}, {"owner_id", owner},
                  {"user_id", text(*c.user, "id")}, {"body", body},       {"created_at", c.store.now()}};
  Store::items(*c.product, "comments").push_back(comment);
  return created(comment, records::Comment);
}

}  // namespace

void addCommentRoutes(Router& r) {
  // These handlers sit in an unnamed namespace, so other route files can have their own list and
  // create.
  r.add("GET", "/products/{p}/comments", Access::Read, list);
  r.add("POST", "/products/{p}/comments", Access::Write, create);
}

}  // namespace trevok::fake
