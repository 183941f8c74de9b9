// Documents in their human forms: the list, the page of one document, the revision table
// and the comparison of two revisions.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "render/render.h"
#include "views/documents.h"

namespace trevok::render {

// The list: a plain table or a Markdown table by format (table or Markdown).
void Documents(std::ostream& out, output::Format format, const std::vector<ops::DocumentSummary>& list);

// The page of one document: Markdown whatever the format.
void Document(std::ostream& out, const ops::DocumentDetail& d);

// The revisions, newest first as given.
void Revisions(std::ostream& out, output::Format format, const std::vector<ops::RevisionView>& list);

// A header line naming what changed besides the content (none when only the content
// changed), then the unified diff exactly as received.
void Diff(std::ostream& out, const ops::DocumentDiffView& d);

// The body as a fenced code block whose fence no run of backticks in the body can close.
std::string codeBlock(const std::string& format, const std::string& body);

}  // namespace trevok::render
