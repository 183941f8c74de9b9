// The views of documents: a list entry, one document in full with its links and comments,
// a revision and the comparison of two revisions; and the results of writing a document's
// content or the whole specification.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/ref.h"
#include "views/summaries.h"

namespace trevok::ops {

// Holds documents, their revisions and comparisons, and the results of writing them, with JSON
// forms for all but DocumentFile. The summary's conversion serves two callers: alone it produces a
// list entry, and inside DocumentDetail it writes its keys into the detail's own object. That is
// why it adds to an object it is given and starts a new one only for another kind of value.
struct DocumentSummary {
  std::string ID{};
  std::string Identifier{};
  std::string Title{};
  std::string Format{};
  std::string State{};
  int64_t Revision = 0;
  std::string File{};
  std::string UpdatedAt{};
};
inline void to_json(Json& j, const DocumentSummary& d) {
  if (!j.is_object()) j = Json::object();
  j["id"] = d.ID;
  j["identifier"] = d.Identifier;
  j["title"] = d.Title;
  j["format"] = d.Format;
  j["state"] = d.State;
  j["revision"] = d.Revision;
  j["file"] = d.File;
  j["updated_at"] = d.UpdatedAt;
}

struct DocumentDetail {
  DocumentSummary Summary{};
  std::string Body{};
  std::string SupersededBy{};
  std::string Component{};
  std::string Capability{};
  std::string Milestone{};
  std::vector<Ref> Requirements{};
  std::vector<Ref> Constraints{};
  std::vector<Ref> TestCases{};
  std::vector<CommentView> Comments{};
};
// The result is flat: the summary's keys stand beside "body" and the rest, not under a key of
// their own.
inline void to_json(Json& j, const DocumentDetail& d) {
  // Starting from an empty object matters, since the summary's conversion would keep keys already
  // in j.
  j = Json::object();
  to_json(j, d.Summary);
  j["body"] = d.Body;
  // From here to the milestone, an empty text means the key is absent; the lists below are written
  // even when empty, as [].
  if (!d.SupersededBy.empty()) j["superseded_by"] = d.SupersededBy;
  if (!d.Component.empty()) j["component"] = d.Component;
  if (!d.Capability.empty()) j["capability"] = d.Capability;
  if (!d.Milestone.empty()) j["milestone"] = d.Milestone;
  j["requirements"] = jsonList(d.Requirements);
  j["constraints"] = jsonList(d.Constraints);
  j["test_cases"] = jsonList(d.TestCases);
  j["comments"] = jsonList(d.Comments);
}

struct RevisionView {
  int64_t Revision = 0;
  std::string Title{};
  std::string Format{};
  std::string Author{};
  std::string CreatedAt{};
};
inline void to_json(Json& j, const RevisionView& r) {
  j = Json::object();
  j["revision"] = r.Revision;
  j["title"] = r.Title;
  j["format"] = r.Format;
  j["author"] = r.Author;
  j["created_at"] = r.CreatedAt;
}

// From and To are revision numbers; changes of title and format are flagged apart from the text in
// Unified.
struct DocumentDiffView {
  std::string Document{};
  int64_t From = 0;
  int64_t To = 0;
  bool TitleChanged = false;
  bool FormatChanged = false;
  std::string Unified{};
};
inline void to_json(Json& j, const DocumentDiffView& d) {
  j = Json::object();
  j["document"] = d.Document;
  j["from"] = d.From;
  j["to"] = d.To;
  j["title_changed"] = d.TitleChanged;
  j["format_changed"] = d.FormatChanged;
  j["unified"] = d.Unified;
}

// A document's content under the file name it is written as (never serialised).
struct DocumentFile {
  std::string Name{};
  std::string Body{};
};

struct SpecificationView {
  std::string ProductID{};
  bool Tasks = false;
  bool Drafts = false;
  int64_t Bytes = 0;
  std::string SHA256{};
};
inline void to_json(Json& j, const SpecificationView& v) {
  j = Json::object();
  j["product_id"] = v.ProductID;
  j["tasks"] = v.Tasks;
  // Written only when true, so a missing "drafts" means false, while "tasks" is present either
  // way.
  if (v.Drafts) j["drafts"] = v.Drafts;
  j["bytes"] = v.Bytes;
  j["sha256"] = v.SHA256;
}

}  // namespace trevok::ops
