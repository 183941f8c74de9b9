// Comments on any item: the input of a new comment and the operation that adds it.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "ops/input.h"
#include "views/comments.h"

namespace trevok::ops {

class Session;

// The owner types a comment can be added to, in the order messages list them.
const std::vector<std::string>& commentOwnerTypes();

struct NewComment {
  std::string Ref{};
  std::string Type{};
  std::string Body{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "what to comment on: identifier (FR-12, AC-3) or, with type, a short ID, ID or name");
    f("type", r.Type, Optional,
      "requirement, task, constraint, defect, test_case, capability or component; may be omitted for "
      "identifiers like FR-12");
    f("body", r.Body, Required, "Markdown comment text");
  }
};

CommentResult AddComment(Session& s, const Ctx& ctx, const NewComment& in);

}  // namespace trevok::ops
