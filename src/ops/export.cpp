// The specification download with its hash, and documents as files.
#include "ops/export.h"

#include <set>

#include "base/quote.h"
#include "ops/documents.h"
#include "ops/session.h"
#include "platform/sha256.h"

namespace trevok::ops {

// The match is exact, case included: "json" gives ".json", while "JSON" and an empty format give
// ".txt". A format added here needs its extension in IsDocumentFileName too, or named() throws for
// it.
std::string documentExtension(const std::string& format) {
  if (format == "markdown") return ".md";
  for (const char* f : {"json", "yaml", "xml", "proto", "sql", "graphql"}) {
    if (format == f) return "." + format;
  }
  return ".txt";
}

// For "DOC-3.md" the prefix scan stops at index 3 on the dash, one digit follows from index 4, and
// ".md" is left as the extension.
bool IsDocumentFileName(const std::string& name) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  if (name.empty() || !upper(name[0])) return false;
  // The bound ends the scan at index 6 at the latest, so "ABCDEF-1.md" passes and "ABCDEFG-1.md"
  // fails the dash test.
  for (i = 1; i < name.size() && i <= 5 && (upper(name[i]) || digit(name[i])); ++i) {
  }
  if (i >= name.size() || name[i] != '-') return false;
  size_t start = ++i;
  while (i < name.size() && digit(name[i])) ++i;
  size_t digits = i - start;
  if (digits < 1 || digits > 10 || name[start] == '0') return false;
  const std::string ext = name.substr(i);
  // The whole rest is compared, so "DOC-3.md.txt" matches no extension.
  for (const char* e : {".md", ".txt", ".json", ".yaml", ".xml", ".proto", ".sql", ".graphql"}) {
    if (ext == e) return true;
  }
  return false;
}

namespace {

// The identifier comes from the server, so the finished name is checked before it can be used as a
// file name.
DocumentFile named(const std::string& identifier, const std::string& format, std::string body) {
  std::string name = identifier + documentExtension(format);
  if (!IsDocumentFileName(name)) throw Error("refusing to write a document as " + quote(name));
  return {std::move(name), std::move(body)};
}

}  // namespace

SpecificationResult Specification(Session& s, const Ctx& ctx, const SpecificationQuery& q) {
  SpecificationResult out;
  out.Text = s.C->Specification(ctx, s.ProductID, q.Tasks, q.Drafts);
  out.View = {s.ProductID, q.Tasks, q.Drafts, static_cast<int64_t>(out.Text.size()), platform::sha256Hex(out.Text)};
  return out;
}

// The document is looked up even for an earlier revision, because its ID is needed for the request
// and its identifier for the file name.
DocumentFile DocumentFileOf(Session& s, const Ctx& ctx, const DocumentFileQuery& q) {
  client::Document d = findDocument(s, ctx, q.Ref);
  if (q.Revision <= 0) return named(d.Identifier, d.Format, std::move(d.Body));
  client::DocumentRevision r;
  try {
    r = s.C->DocumentRevision(ctx, s.ProductID, d.ID, q.Revision);
  } catch (const Error& e) {
    const APIError* a = findAPIError(e);
    if (a && a->StatusCode == 404)
      throw Error::notFound("revision", std::to_string(q.Revision) + " of " + d.Identifier);
    throw;
  }
  // The extension follows the revision's own format: a document that was json then and is markdown
  // now still gets ".json".
  return named(d.Identifier, r.Format, std::move(r.Body));
}

std::vector<DocumentFile> ExportedDocumentFiles(Session& s, const Ctx& ctx, const ExportedDocumentsQuery& q) {
  std::vector<client::Document> docs;
  try {
    docs = s.C->Documents(ctx, s.ProductID, "", "", "", true);
  } catch (const Error& e) {
    const APIError* a = findAPIError(e);
    // A 403 gives an empty list, which the caller can't tell from a product without documents.
    if (a && a->StatusCode == 403) return {};
    throw;
  }
  std::vector<DocumentFile> out;
  std::set<std::string> identifiers;
  for (auto& d : docs) {
    // Superseded documents are skipped even with Drafts, and before the duplicate check, so they
    // can't trigger it.
    if (d.State != "current" && !(q.Drafts && d.State == "draft")) continue;
    // Two files of one identifier would overwrite each other, or leave two versions of
    // one document side by side: neither is a copy of the product.
    if (!identifiers.insert(d.Identifier).second) {
      throw Error("refusing to export documents: the server lists two documents as " + quote(d.Identifier));
    }
    out.push_back(named(d.Identifier, d.Format, std::move(d.Body)));
  }
  return out;
}

}  // namespace trevok::ops
