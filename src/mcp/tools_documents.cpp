// The document tools: four reads, registered after the other read tools, and five writes,
// registered last.
#include <string>

#include "mcp/server.h"
#include "ops/documents.h"
#include "ops/session.h"
#include "render/documents.h"

namespace trevok::mcp {

// The record type is spelled out at each registration because it cannot be deduced from a lambda
// passed as a std::function. It also picks the field list from which the input schema and the
// decoder are derived.
void registerDocumentReadTools(Server& server, const Handlers& h) {
  readTool<ops::DocumentQuery>(
      server, h, "list_documents", "List documents",
      "List the product's documents: protocols, schemas, interface contracts and other texts that define the "
      "product. Only current documents are binding; drafts are work in progress, superseded ones are history.",
      itemsSchema<ops::DocumentSummary>(), [](const Ctx& ctx, ops::Session& s, const ops::DocumentQuery& q) {
        // itemsSchema and listAnswer belong together: both use the {"items": [...]} wrapper, and a
        // list without entries still answers with an empty array.
        return listAnswer(ops::ListDocuments(s, ctx, q), render::Documents);
      });

  readTool<ops::DocumentRef>(
      server, h, "get_document", "Show a document",
      "One document by identifier (e.g. DOC-3) or ID, with its full content (Markdown, or the schema or "
      "protocol text itself for other formats), the requirements, constraints and test cases it is "
      "linked to, and comments. Read the documents a requirement names before implementing it, and "
      "treat a current document as the definition to follow.",
      viewSchema<ops::DocumentDetail>(), [](const Ctx& ctx, ops::Session& s, const ops::DocumentRef& in) {
        // The check runs inside the handler, so a blank reference throws before ShowDocument is
        // called, though the session has been built by then. The braces make a fresh reference
        // record from the checked string.
        return viewAnswer(ops::ShowDocument(s, ctx, {requireRef(in.Ref)}), render::Document);
      });

  readTool<ops::DocumentRef>(
      server, h, "document_revisions", "List document revisions",
      "The revisions of a document, newest first. Every change to its title, content or format is a revision.",
      itemsSchema<ops::RevisionView>(), [](const Ctx& ctx, ops::Session& s, const ops::DocumentRef& in) {
        return listAnswer(ops::DocumentRevisions(s, ctx, {requireRef(in.Ref)}), render::Revisions);
      });

  // This answers with a single view, not a list, so it pairs viewSchema with viewAnswer.
  readTool<ops::DiffQuery>(server, h, "document_diff", "Compare document revisions",
                           "Compare two revisions of a document as a unified diff; by default the latest with the one "
                           "before it. Use it to see what changed in a definition since the code was written.",
                           viewSchema<ops::DocumentDiffView>(),
                           [](const Ctx& ctx, ops::Session& s, const ops::DiffQuery& q) {
                             // Called only for its throw. The result is dropped because the whole
                             // query, not just the reference, goes on to the operation.
                             requireRef(q.Ref);
                             return viewAnswer(ops::DocumentDiff(s, ctx, q), render::Diff);
                           });
}

// The effect passed to each tool becomes two hints: Adds gives neither idempotent nor destructive,
// Sets gives idempotent only, and Overwrites gives both. Choose it by what a repeated call does
// and by whether the replaced data keeps a history.
void registerDocumentWriteTools(Server& server, const Handlers& h) {
  // Adds, because each call makes another document, so a host should not take a repeat as
  // harmless.
  writeTool<ops::NewDocument>(
      server, h, "create_document", "Create a document",
      "Create a document that defines part of the product, such as a protocol (markdown) or a schema (json, yaml, "
      "proto, ...). The content is stored byte for byte. New documents are drafts unless state is current. Requires "
      "the product owner role. Returns the document.",
      Effect::Adds, viewSchema<ops::DocumentDetail>(), [](const Ctx& ctx, ops::Session& s, const ops::NewDocument& in) {
        return viewAnswer(ops::CreateDocument(s, ctx, in), render::Document);
      });

  // Marked as destructive although new content becomes a revision: document_revisions names title,
  // content and format as what revisions record, and state, which this tool also changes, is not
  // among them.
  writeTool<ops::DocumentChange>(
      server, h, "update_document", "Update a document",
      "Change a document; omitted fields stay. New content replaces the whole body and becomes a new revision, so "
      "nothing is lost. Set state current to make it binding, or superseded with superseded_by naming its "
      "replacement. Requires the product owner role.",
      Effect::Overwrites, viewSchema<ops::DocumentDetail>(),
      [](const Ctx& ctx, ops::Session& s, const ops::DocumentChange& in) {
        return viewAnswer(ops::UpdateDocument(s, ctx, in), render::Document);
      });

  // Shares its input record, operation and renderer with unlink_document; only the flag set in the
  // handler and the effect tell the two apart.
  writeTool<ops::DocumentLinks>(
      server, h, "link_document", "Link a document",
      "Link a document to the requirements (FR-12) that introduce or change it, the constraints (SC-3) that require "
      "conformance to it, and the test cases that verify it. Tasks cannot be linked. Requires the product owner "
      "role.",
      Effect::Sets, viewSchema<ops::Linked<ops::DocumentDetail>>(),
      [](const Ctx& ctx, ops::Session& s, const ops::DocumentLinks& in) {
        // The input is const, so the flag is set on a copy. Setting it here makes the tool's name
        // decide the direction, whatever value the decoded record holds.
        ops::DocumentLinks links = in;
        links.Unlink = false;
        return linkedAnswer(ops::LinkDocument(s, ctx, links), render::Document);
      });

  // Overwrites, since a removed link is data that goes away, while linking only sets a state.
  writeTool<ops::DocumentLinks>(
      server, h, "unlink_document", "Unlink a document",
      "Remove links between a document and requirements, constraints or test cases. Requires the product owner role.",
      Effect::Overwrites, viewSchema<ops::Linked<ops::DocumentDetail>>(),
      [](const Ctx& ctx, ops::Session& s, const ops::DocumentLinks& in) {
        ops::DocumentLinks links = in;
        links.Unlink = true;
        // The answer has the same form as for linking, so the line about items already linked
        // appears only when that list has entries.
        return linkedAnswer(ops::LinkDocument(s, ctx, links), render::Document);
      });

  // Adds, not Sets: a restore becomes a new revision, so repeating the call lengthens the history
  // even when the content stays the same.
  writeTool<ops::RestoreRevision>(
      server, h, "restore_document", "Restore a document revision",
      "Make the content of an earlier revision current again. It becomes a new revision; history is never rewritten. "
      "Requires the product owner role.",
      Effect::Adds, viewSchema<ops::DocumentDetail>(),
      [](const Ctx& ctx, ops::Session& s, const ops::RestoreRevision& in) {
        return viewAnswer(ops::RestoreDocument(s, ctx, in), render::Document);
      });
}

}  // namespace trevok::mcp
