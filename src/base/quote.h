// Go-style %q quoting: double quotes with backslash escapes for quotes, backslashes and
// characters that do not print.
#pragma once

#include <string>
#include <string_view>

namespace trevok {

std::string quote(std::string_view s);

}  // namespace trevok
