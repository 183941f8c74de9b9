// The comment group.
#pragma once

#include "cli/app.h"

namespace trevok::cli {

Command commentGroup();

}  // namespace trevok::cli
