// The view of a comment just added, with the item it was added to.
#pragma once

#include <string>

#include "base/ref.h"
#include "views/summaries.h"

namespace trevok::ops {

struct CommentResult {
  std::string OwnerType{};
  trevok::Ref Owner{};
  CommentView Comment{};
};
inline void to_json(Json& j, const CommentResult& r) {
  j = Json::object();
  j["owner_type"] = r.OwnerType;
  j["owner"] = r.Owner;
  j["comment"] = r.Comment;
}

}  // namespace trevok::ops
