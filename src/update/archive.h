// Release archives: their names and the executable inside them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trevok::update {

constexpr uint64_t MaxArchiveBytes = 104857600;     // 100 MiB
constexpr uint64_t MaxExecutableBytes = 209715200;  // 200 MiB

// What an extraction may unpack: the executable, all entries together (those passed over
// are unpacked too), and the number of entries.
struct ExtractLimits {
  uint64_t executable = MaxExecutableBytes;
  uint64_t unpacked = 2 * MaxExecutableBytes;
  uint64_t entries = 1000;
};

// "trevok_VERSION_OS_ARCH" with ".zip" for windows, else ".tar.gz".
std::string ArchiveName(const std::string& version, const std::string& os, const std::string& arch);

// The name of the executable inside the archive for an operating system.
std::string ExecutableName(const std::string& os);

// The bytes of the first regular file whose last path element is exe, at any depth.
// Throws Error: "NAME does not contain EXE", "NAME: unknown archive format", "NAME: cause",
// "EXE: larger than N bytes", "NAME: larger than N bytes unpacked", "NAME: more than N entries".
std::string Extract(const std::string& archiveName, std::string_view bytes, const std::string& exe,
                    const ExtractLimits& limits = {});

// Whether bytes begin as a program of os and arch begins: a PE image on windows, Mach-O on
// darwin, ELF elsewhere, each for the architecture's machine.
bool IsProgramFor(std::string_view bytes, const std::string& os, const std::string& arch);

}  // namespace trevok::update
