// What a link call answers: the item it linked to, and the items it was asked to link that
// were linked to it already, which it left as they were.
#pragma once

#include <string>
#include <vector>

#include "views/summaries.h"

namespace trevok::ops {

template <class Detail>
struct Linked {
  Detail Item{};
  std::vector<std::string> AlreadyLinked{};  // as the caller named them, trimmed
};
template <class Detail>
void to_json(Json& j, const Linked<Detail>& l) {
  j = Json(l.Item);
  if (!l.AlreadyLinked.empty()) j["already_linked"] = l.AlreadyLinked;
}

}  // namespace trevok::ops
