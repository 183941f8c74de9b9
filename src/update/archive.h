// Release archives: their names and the executable inside them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trevok::update {

constexpr uint64_t MaxArchiveBytes = 104857600;     // 100 MiB
constexpr uint64_t MaxExecutableBytes = 209715200;  // 200 MiB

// "trevok_VERSION_OS_ARCH" with ".zip" for windows, else ".tar.gz".
std::string ArchiveName(const std::string& version, const std::string& os, const std::string& arch);

// The name of the executable inside the archive for an operating system.
std::string ExecutableName(const std::string& os);

// The bytes of the first regular file whose last path element is exe, at any depth.
// Throws Error: "NAME does not contain EXE", "NAME: unknown archive format", "NAME: cause".
std::string Extract(const std::string& archiveName, std::string_view bytes, const std::string& exe,
                    uint64_t limit = MaxExecutableBytes);

}  // namespace trevok::update
