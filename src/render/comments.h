// The comments section of every page and the page of a comment just added.
#pragma once

#include <ostream>
#include <vector>

#include "views/comments.h"
#include "render/render.h"

namespace trevok::render {

// "## Comments", then each comment as its author and time in bold and its body.
void comments(Doc& d, const std::vector<ops::CommentView>& list);

// The comment just added, with its owner.
void Comment(std::ostream& out, const ops::CommentResult& r);

}  // namespace trevok::render
