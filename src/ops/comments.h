// Comments on any item: the input of a new comment and the result of adding one.
#pragma once

#include <string>
#include <vector>

#include "base/ref.h"
#include "ops/input.h"
#include "views/views.h"

namespace trevok::ops {

// The owner types a comment can be added to, in the order messages list them.
const std::vector<std::string>& commentOwnerTypes();

struct NewComment {
  std::string Ref{};
  std::string Type{};
  std::string Body{};
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const NewComment& c);
void from_json(const Json& j, NewComment& c);

struct CommentResult {
  std::string OwnerType{};
  trevok::Ref Owner{};
  CommentView Comment{};
};
void to_json(Json& j, const CommentResult& r);

}  // namespace trevok::ops
