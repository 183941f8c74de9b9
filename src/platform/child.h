// Child processes: a program run directly (no shell) for its output, with a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trevok::platform {

// Runs argv[0] (looked up on PATH) with the arguments argv[1...] in the directory dir,
// without a shell: standard input and standard error are /dev/null, standard output is
// captured (at most maxOutput bytes are kept). The output, when the program exits with 0
// within the limit; nothing when it cannot be started, fails, is killed, or is still
// running at the limit (it is killed then).
std::optional<std::string> runForOutput(const std::vector<std::string>& argv, const std::string& dir,
                                        std::chrono::milliseconds limit, size_t maxOutput = size_t{1} << 20);

}  // namespace trevok::platform
