// File helpers: whole-file reads and atomic replacement through a temporary file.
#pragma once

#include <string>

namespace trevok::platform {

// Reads a whole file. Throws Error; notFound is set instead of throwing when the file
// does not exist and the pointer is given.
std::string readFile(const std::string& path, bool* notFound = nullptr);

// Writes data to a temporary file named prefix*suffix in the target's directory, with
// the given mode, and renames it over path. The target keeps its old content on any
// failure; the temporary file never stays behind.
void writeFileAtomic(const std::string& path, const std::string& data, unsigned mode,
                     const std::string& prefix, const std::string& suffix);

// Creates or truncates path and writes data with the given mode (for new files).
void writeFile(const std::string& path, const std::string& data, unsigned mode);

// Creates a directory and its parents with the given mode.
void mkdirAll(const std::string& dir, unsigned mode);

// Joins a relative path to base; an absolute path is returned unchanged.
std::string joinPath(const std::string& base, const std::string& path);

// Directory part of a path ("." when none).
std::string dirName(const std::string& path);

}  // namespace trevok::platform
