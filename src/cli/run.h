// The run loop: parses global flags, finds and runs the command, maps errors to exit codes.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "cli/app.h"
#include "platform/io.h"

namespace trevok::cli {

// Runs one invocation and returns the exit code. args exclude the program name.
int Run(const Ctx& ctx, const std::vector<std::string>& args, const IO& io);

// The same with another command tree (tests).
int runWith(const Ctx& ctx, const std::vector<std::string>& args, const IO& io, const CommandTree& tree);

}  // namespace trevok::cli
