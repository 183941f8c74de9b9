// The doc group and the export command.
#pragma once

#include <string>
#include <vector>

#include "cli/app.h"

namespace trevok::cli {

Command documentGroup();
Command exportCommand();

// Replaces the file at path in one step through a hidden temporary sibling, flushed to
// disk before the rename; on any failure the old file stays and no temporary file is left.
// Errors read "write PATH: cause".
void writeFileAtomic(const std::string& path, const std::string& content);

// Writes every exported document as the plain file DIR/NAME (the directory made when
// missing; a link at the name is replaced, not followed) and returns the paths written;
// a count goes to standard error unless the output is JSON.
std::vector<std::string> writeDocumentFiles(const Ctx& ctx, App& app, ops::Session& s, const std::string& dir,
                                            bool drafts);

}  // namespace trevok::cli
