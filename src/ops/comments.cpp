// Comments: adding one to an item named by the user, and the comment and assignee lists
// that detail views show.
#include "ops/comments.h"

#include "base/quote.h"
#include "base/text.h"
#include "client/client.h"
#include "ops/session.h"

namespace trevok::ops {

const std::vector<std::string>& commentOwnerTypes() {
  // Built once, on the first call, so the returned reference stays valid. The spelling "test",
  // which commentOwner also accepts, is not listed.
  static const std::vector<std::string> types{"requirement", "task",       "constraint", "defect",
                                              "test_case",   "capability", "component"};
  return types;
}

namespace {

// A user's display name: the member's username, else "user:" and the short ID.
std::string displayName(const NameMap& names, const std::string& userID) {
  if (auto it = names.find(userID); it != names.end()) return it->second;
  return "user:" + ShortID(userID);
}

std::string authorName(const NameMap& names, const std::string& userID) {
  // An empty ID stands for a deleted user. An ID that is set but unknown gets the "user:" form
  // instead.
  return userID.empty() ? "deleted user" : displayName(names, userID);
}

}  // namespace

std::vector<CommentView> Session::comments(const Ctx& ctx, const std::string& ownerType, const std::string& ownerID) {
  auto list = C->Comments(ctx, ProductID, ownerType, ownerID);
  auto names = usernames(ctx);
  std::vector<CommentView> out;
  out.reserve(list.size());
  for (const auto& c : list) out.push_back({authorName(*names, c.UserID), c.CreatedAt, c.Body});
  return out;
}

// The caller passes the loading step as a function, so the same name lookup serves whichever item
// the assignments belong to.
std::vector<std::string> Session::assignees(const Ctx& ctx,
                                            const std::function<std::vector<client::Assignment>()>& load) {
  auto list = load();
  auto names = usernames(ctx);
  std::vector<std::string> out;
  out.reserve(list.size());
  // An assignment without a user becomes an empty string, not "deleted user", and keeps its place
  // in the list.
  for (const auto& a : list) out.push_back(a.UserID.empty() ? "" : displayName(*names, a.UserID));
  return out;
}

namespace {

// The type and reference of the item a comment goes to.
std::pair<std::string, Ref> commentOwner(Session& s, const Ctx& ctx, const std::string& type, const std::string& ref) {
  // A constraint found nowhere names every kind the reference was tried as.
  auto constraintOwner = [&]() -> std::pair<std::string, Ref> {
    client::Constraint c;
    try {
      c = s.C->Constraint(ctx, s.ProductID, ref);
    } catch (const Error& e) {
      // Turns the client's not-found answer into the NotFoundError that the untyped search below
      // looks for. Other failures go on unchanged.
      if (client::IsNotFound(e)) throw Error::notFound("requirement, task or constraint", ref);
      throw;
    }
    return {"constraint", Ref{c.ID, c.Identifier, c.Title}};
  };

  if (type == "requirement" || type == "task") {
    auto r = s.requirement(ctx, ref, type);
    // The kind comes from the item found, not from the type asked for.
    return {r.Kind, Ref{r.ID, r.Identifier, r.Title}};
  }
  if (type == "constraint") return constraintOwner();
  if (type == "defect") {
    auto d = s.findDefect(ctx, ref);
    return {"defect", Ref{d.ID, d.Identifier, d.Title}};
  }
  if (type == "test_case" || type == "test") {
    auto t = s.findTestCase(ctx, ref);
    return {"test_case", Ref{t.ID, "", t.Title}};
  }
  if (type == "capability") {
    auto c = s.findCapability(ctx, ref);
    return {"capability", Ref{c.ID, "", c.Name}};
  }
  if (type == "component") {
    auto c = s.findComponent(ctx, ref);
    return {"component", Ref{c.ID, "", c.Name}};
  }
  // Reached only when no branch above matched, so any type left here is unknown. An empty one goes
  // on to the search by identifier.
  if (!type.empty())
    throw Error("cannot comment on " + quote(type) + "; types: " + text::join(commentOwnerTypes(), ", "));

  // No type: an identifier is tried as a requirement or task, a constraint, a defect.
  if (!IsIdentifier(ref)) {
    throw Error(quote(ref) + " is not an identifier like FR-12; pass a type (" + text::join(commentOwnerTypes(), ", ") +
                ")");
  }
  // Each attempt moves on only if the item was not found. Another failure, such as a lost
  // connection, ends the search, or it would be reported as a missing item. For a constraint AC-3
  // the first lookup fails as not found and the second one answers.
  try {
    auto r = s.C->Requirement(ctx, s.ProductID, ref);
    return {r.Kind, Ref{r.ID, r.Identifier, r.Title}};
  } catch (const Error& e) {
    if (!client::IsNotFound(e)) throw;
  }
  try {
    return constraintOwner();
  } catch (const Error& e) {
    // The test differs from the one above because constraintOwner has already replaced the
    // client's error with its own.
    if (!e.find<NotFoundError>()) throw;
  }
  try {
    auto d = s.C->Defect(ctx, s.ProductID, ref);
    return {"defect", Ref{d.ID, d.Identifier, d.Title}};
  } catch (const Error& e) {
    if (client::IsNotFound(e)) throw Error::notFound("requirement, task, constraint or defect", ref);
    throw;
  }
}

}  // namespace

CommentResult AddComment(Session& s, const Ctx& ctx, const NewComment& in) {
  const std::string ref = trim(in.Ref);
  const std::string& body = in.Body;
  if (ref.empty()) throw Error("a reference to the commented item is required");
  // Trimming serves this test alone: a body of blanks is refused, while other text is sent with
  // its spaces and line breaks, which can matter in Markdown.
  if (trim(body).empty()) throw Error("the comment body is empty");
  // The type is trimmed and lowered first, so " Defect" works. The type returned is the server's
  // spelling, for example "test_case" for "test".
  auto [ownerType, owner] = commentOwner(s, ctx, lower(trim(in.Type)), ref);
  client::Comment stored = s.C->CreateComment(ctx, s.ProductID, ownerType, owner.id, body);
  auto names = s.usernames(ctx);
  // Author, time and body come from the stored comment, so the answer shows what the server kept.
  return CommentResult{ownerType, owner, CommentView{authorName(*names, stored.UserID), stored.CreatedAt, stored.Body}};
}

}  // namespace trevok::ops
