// SHA-256 from the system's libcrypto, opened on first use.
#pragma once

#include <string>
#include <string_view>

namespace trevok::platform {

// The digest of data as 64 lower-case hexadecimal digits. Throws Error when libcrypto
// cannot be loaded.
std::string sha256Hex(std::string_view data);

}  // namespace trevok::platform
