// The constraint and defect command groups.
#pragma once

#include "cli/app.h"

namespace trevok::cli {

Command constraintGroup();
Command defectGroup();

}  // namespace trevok::cli
