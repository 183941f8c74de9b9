// Documents, their revisions and links, and the specification download.
#include "client/calls.h"

namespace trevok::client {

namespace {

// The path segment of a document link list for a target type.
const char* linkKind(const std::string& targetType) {
  // Only two types are matched by name. Whatever else comes in, an empty or misspelt type
  // included, falls through to requirements, so a wrong type is not noticed here but becomes a
  // request on the requirement links.
  if (targetType == "test_case") return "test-cases";
  if (targetType == "constraint") return "constraints";
  return "requirements";
}

// Gives an empty string for zero and below: 3 becomes "3", while 0 and -1 become "".
std::string positive(int64_t n) { return n > 0 ? std::to_string(n) : ""; }

}  // namespace

using S = const std::string&;
using J = nlohmann::ordered_json;

std::vector<client::Document> Client::Documents(const Ctx& ctx, S product, S state, S format, S search,
                                                bool withBody) const {
  // The body flag is either "true" or an empty value, never "false". Filters the caller leaves
  // empty are passed on as empty values too.
  Query q{{"state", {state}}, {"format", {format}}, {"q", {search}}, {"body", {withBody ? "true" : ""}}};
  return listRead<client::Document>(*this, ctx, withQuery(productPath(product, {"documents"}), q), Strings::KeepBytes);
}

client::Document Client::Document(const Ctx& ctx, S product, S id) const {
  return singleRead<client::Document>(*this, ctx, productPath(product, {"documents", id}), Strings::KeepBytes);
}

std::vector<client::DocumentRevision> Client::DocumentRevisions(const Ctx& ctx, S product, S id) const {
  return listRead<client::DocumentRevision>(*this, ctx, productPath(product, {"documents", id, "revisions"}));
}

// The number goes into the path as it stands. Unlike the bounds of DocumentDiff it does not pass
// through positive(), so 0 asks for revision "0".
client::DocumentRevision Client::DocumentRevision(const Ctx& ctx, S product, S id, int64_t revision) const {
  return singleRead<client::DocumentRevision>(
      *this, ctx, productPath(product, {"documents", id, "revisions", std::to_string(revision)}), Strings::KeepBytes);
}

client::DocumentDiff Client::DocumentDiff(const Ctx& ctx, S product, S id, int64_t from, int64_t to) const {
  // A bound of zero or less means the caller did not choose one, so it becomes an empty value
  // instead of a revision number.
  Query q{{"from", {positive(from)}}, {"to", {positive(to)}}};
  return singleRead<client::DocumentDiff>(*this, ctx, withQuery(productPath(product, {"documents", id, "diff"}), q));
}

std::vector<LinkedItem> Client::DocumentLinks(const Ctx& ctx, S product, S id, S targetType) const {
  return listRead<LinkedItem>(*this, ctx, productPath(product, {"documents", id, linkKind(targetType)}));
}

client::Document Client::CreateDocument(const Ctx& ctx, S product, const DocumentCreate& create) const {
  return sendRecord<client::Document>(*this, ctx, "POST", productPath(product, {"documents"}), create,
                                      Strings::KeepBytes);
}

// DocumentPatch has an omit rule on each key, so fields left empty stay out of the request.
client::Document Client::UpdateDocument(const Ctx& ctx, S product, S id, const DocumentPatch& patch) const {
  return sendRecord<client::Document>(*this, ctx, "PATCH", productPath(product, {"documents", id}), patch,
                                      Strings::KeepBytes);
}

void Client::DeleteDocument(const Ctx& ctx, S product, S id) const {
  Do(ctx, "DELETE", productPath(product, {"documents", id}), std::nullopt);
}

// The nested braces build a JSON object, not an array: revision 4 is sent as {"revision":4}.
client::Document Client::RestoreDocument(const Ctx& ctx, S product, S id, int64_t revision) const {
  return sendRecord<client::Document>(*this, ctx, "POST", productPath(product, {"documents", id, "restore"}),
                                      J{{"revision", revision}}, Strings::KeepBytes);
}

// The target's id travels in the body here, while UnlinkDocument puts it at the end of the path.
// Both must use linkKind so that they address the same list.
void Client::LinkDocument(const Ctx& ctx, S product, S id, S targetType, S targetID) const {
  Do(ctx, "POST", productPath(product, {"documents", id, linkKind(targetType)}), J{{"target_id", targetID}});
}

void Client::UnlinkDocument(const Ctx& ctx, S product, S id, S targetType, S targetID) const {
  Do(ctx, "DELETE", productPath(product, {"documents", id, linkKind(targetType), targetID}), std::nullopt);
}

std::string Client::Specification(const Ctx& ctx, S product, bool withTasks, bool withDrafts) const {
  Query q{{"tasks", {withTasks ? "true" : ""}}, {"drafts", {withDrafts ? "true" : ""}}};
  // Uses send directly because the answer is the text itself, not a JSON record to be read.
  Response r = send(ctx, "GET", withQuery(productPath(product, {"specification"}), q), "", std::nullopt);
  // The status has to be checked before the body is handed out, or an error answer would be
  // returned as the specification. Redirects are not followed, so a 302 ends here as an error too.
  if (r.StatusCode < 200 || r.StatusCode > 299) throw Error::api(ParseError(r));
  // Body is a member, so a plain return would copy it; the move avoids that for a long text.
  return std::move(r.Body);
}

}  // namespace trevok::client
