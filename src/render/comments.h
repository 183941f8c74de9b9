// The comments section of every page and the page of a comment just added.
#pragma once

#include <ostream>
#include <vector>

#include "render/render.h"
#include "views/comments.h"

namespace trevok::render {

// "## Comments", then each comment as its author and time in bold and its body.
void comments(Doc& d, const std::vector<ops::CommentView>& list);

// The comment just added, with its owner.
void Comment(std::ostream& out, const ops::CommentResult& r);

}  // namespace trevok::render
