// Release versions: "v" MAJOR.MINOR.PATCH, an optional pre-release after "-" and an optional
// build part after "+", ordered as semantic versions are.
#pragma once

#include <string_view>

namespace trevok::update {

// A release version without a build part.
bool Valid(std::string_view v);

// -1, 0 or 1. A total order over all texts: two non-versions compare byte-wise, every
// version is above every non-version, and the build part never counts.
int Compare(std::string_view a, std::string_view b);

}  // namespace trevok::update
