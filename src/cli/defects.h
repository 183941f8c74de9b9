// The defect group.
#pragma once

#include "cli/app.h"

namespace trevok::cli {

Command defectGroup();

}  // namespace trevok::cli
