// The repository's copies of the product definition: the specification the server
// composes, with its size and SHA-256, and the content of documents under the file names
// they are written as.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "ops/input.h"
#include "views/documents.h"

namespace trevok::ops {

class Session;

struct SpecificationQuery {
  bool Tasks = false;
  bool Drafts = false;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("tasks", r.Tasks, Optional,
      "include tasks; by default only the structure, documents, constraints and requirements are exported");
    f("drafts", r.Drafts, Optional, "include draft documents; by default only current ones are listed");
  }
};

// One document's content, current (revision 0 or less) or from an earlier revision.
struct DocumentFileQuery {
  std::string Ref{};
  int64_t Revision = 0;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the document, e.g. DOC-3");
    f("revision", r.Revision, Optional, "an earlier revision instead of the current content");
  }
};

struct ExportedDocumentsQuery {
  bool Drafts = false;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("drafts", r.Drafts, Optional, "include draft documents");
  }
};

// The specification text exactly as the server sent it, and its view.
struct SpecificationResult {
  std::string Text{};
  SpecificationView View{};
};

SpecificationResult Specification(Session& s, const Ctx& ctx, const SpecificationQuery& q);
DocumentFile DocumentFileOf(Session& s, const Ctx& ctx, const DocumentFileQuery& q);
// Refuses, returning nothing, a name that is not a document file name and two documents
// with one identifier.
std::vector<DocumentFile> ExportedDocumentFiles(Session& s, const Ctx& ctx, const ExportedDocumentsQuery& q);

// The file extension of a document format: ".md" for markdown, the format itself for the
// structured formats, ".txt" for anything else.
std::string documentExtension(const std::string& format);
// Whether name is a document file name: an upper-case letter, up to five more upper-case
// letters or digits, "-", a number of 1 to 10 digits without a leading zero, and one of
// the eight extensions. Such a name holds no separator, dot segment or drive prefix.
bool IsDocumentFileName(const std::string& name);

}  // namespace trevok::ops
