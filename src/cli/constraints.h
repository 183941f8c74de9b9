// The constraint group.
#pragma once

#include "cli/app.h"

namespace trevok::cli {

Command constraintGroup();

}  // namespace trevok::cli
