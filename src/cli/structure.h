// The component and capability groups.
#pragma once

#include "cli/app.h"

namespace trevok::cli {

Command componentGroup();
Command capabilityGroup();

}  // namespace trevok::cli
