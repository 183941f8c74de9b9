// Documents, the texts that define the product beside its requirements: their input
// records and operations. Each operation takes the session and its one input record and
// returns its view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "client/records.h"
#include "ops/input.h"
#include "views/documents.h"
#include "views/linked.h"

namespace trevok::ops {

// A forward declaration is enough because the operations take the session by reference; code that
// uses its members includes ops/session.h.
class Session;

// The filters are plain strings, so a missing key, a null and an empty text all decode to the same
// empty member, and encoding leaves that key out.
struct DocumentQuery {
  std::string State{};
  std::string Format{};
  std::string Search{};
  // R is deduced as a const record for encoding and for the schema, and as a mutable one for
  // decoding, so this one list serves all three visitors.
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("state", r.State, Optional, "only documents in this state: draft, current or superseded");
    f("format", r.Format, Optional, "only documents of this format, e.g. markdown, json, yaml, proto");
    f("search", r.Search, Optional, "substring of the title or identifier");
  }
};

// One document by reference.
struct DocumentRef {
  // Required only refuses a missing or null key. An empty or blank text decodes without error, and
  // the record does not trim it.
  std::string Ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the document, e.g. DOC-3");
  }
};

// The defaults named in the help texts are not filled in here: with no "format" key the member
// stays empty instead of becoming "markdown".
struct NewDocument {
  std::string Title{};
  std::string Body{};
  std::string Format{};
  std::string State{};
  // The decoder looks at one key at a time, so a record can arrive with both Component and
  // Capability filled.
  std::string Component{};
  std::string Capability{};
  std::string Milestone{};
  std::string SupersededBy{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("title", r.Title, Required, "document title");
    f("body", r.Body, Optional,
      "the content, stored byte for byte: Markdown for the markdown format, the schema or protocol text itself "
      "otherwise");
    f("format", r.Format, Optional, "markdown (default), text, json, yaml, xml, proto, sql or graphql");
    f("state", r.State, Optional, "draft (default), current or superseded; only current documents are binding");
    f("component", r.Component, Optional, "component the document belongs to (name or ID)");
    f("capability", r.Capability, Optional,
      "capability the document belongs to (name or ID); not together with component");
    f("milestone", r.Milestone, Optional, "milestone (name or ID)");
    f("superseded_by", r.SupersededBy, Optional, "for a superseded document: the document replacing it, e.g. DOC-4");
  }
};

// Absent fields stay unchanged; present empty ones are sent (and clear a placement).
struct DocumentChange {
  std::string Ref{};
  // The optionals keep "not mentioned" apart from "set to empty". From {"ref": "DOC-3",
  // "milestone": ""} Milestone holds an empty text, while Title and the others stay unset. A null
  // counts as not mentioned.
  std::optional<std::string> Title{};
  std::optional<std::string> Body{};
  std::optional<std::string> Format{};
  std::optional<std::string> State{};
  std::optional<std::string> Component{};
  std::optional<std::string> Capability{};
  std::optional<std::string> Milestone{};
  std::optional<std::string> SupersededBy{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the document, e.g. DOC-3");
    f("title", r.Title, Optional, "new title");
    f("body", r.Body, Optional, "new content, replacing the whole body");
    f("format", r.Format, Optional, "new format");
    f("state", r.State, Optional, "new state: draft, current or superseded");
    f("component", r.Component, Optional, "component (name or ID); empty clears it");
    f("capability", r.Capability, Optional, "capability (name or ID); empty clears it");
    f("milestone", r.Milestone, Optional, "milestone (name or ID); empty clears it");
    f("superseded_by", r.SupersededBy, Optional, "the replacing document, e.g. DOC-4; empty clears it");
  }
};

struct DocumentLinks {
  std::string Document{};
  // Requirements, constraints and test cases share this one list. The key must be present, but an
  // empty array decodes to an empty list.
  std::vector<std::string> Items{};
  // A record decoded from JSON has false here whatever keys the input holds, so a caller that
  // wants removal sets it after decoding.
  bool Unlink = false;  // not serialised: remove the links instead
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("document", r.Document, Required, "the document, e.g. DOC-3");
    f("items", r.Items, Required,
      "requirements and constraints by identifier (FR-12, SC-3), test cases by test identifier, short ID or ID");
  }
};

struct DiffQuery {
  std::string Ref{};
  // 0 stands for "not given" in From and To: an absent key leaves it, and encoding omits it. An
  // explicit 0 in the input can't be told from a missing key.
  int64_t From = 0;
  int64_t To = 0;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the document, e.g. DOC-3");
    f("from", r.From, Optional, "older revision; default the one before 'to'");
    f("to", r.To, Optional, "newer revision; default the latest");
  }
};

struct RestoreRevision {
  std::string Ref{};
  // Being required, this key is encoded even when it is 0. The decoder checks that it is an
  // integer that fits int64_t, not that such a revision exists.
  int64_t Revision = 0;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the document, e.g. DOC-3");
    f("revision", r.Revision, Required, "the revision whose content becomes current again, as a new revision");
  }
};

std::vector<DocumentSummary> ListDocuments(Session& s, const Ctx& ctx, const DocumentQuery& q);
DocumentDetail ShowDocument(Session& s, const Ctx& ctx, const DocumentRef& in);
DocumentDetail CreateDocument(Session& s, const Ctx& ctx, const NewDocument& in);
DocumentDetail UpdateDocument(Session& s, const Ctx& ctx, const DocumentChange& in);
DocumentSummary DeleteDocument(Session& s, const Ctx& ctx, const DocumentRef& in);
// Linking leaves an item that is linked already as it is and names it in the result.
Linked<DocumentDetail> LinkDocument(Session& s, const Ctx& ctx, const DocumentLinks& in);
std::vector<RevisionView> DocumentRevisions(Session& s, const Ctx& ctx, const DocumentRef& in);
DocumentDiffView DocumentDiff(Session& s, const Ctx& ctx, const DiffQuery& in);
DocumentDetail RestoreDocument(Session& s, const Ctx& ctx, const RestoreRevision& in);

// The document a reference names (identifier or ID, resolved by the server); a 404 is
// NotFoundError of kind "document" with the reference as written.
client::Document findDocument(Session& s, const Ctx& ctx, const std::string& ref);

}  // namespace trevok::ops
