// The mcp command: the agent tool server on standard input and output.
#pragma once

#include "cli/app.h"

namespace trevok::cli {

Command mcpCommand();

}  // namespace trevok::cli
