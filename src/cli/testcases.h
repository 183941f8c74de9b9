// The test, campaign and context commands.
#pragma once

#include "cli/app.h"

namespace trevok::cli {

Command testGroup();
Command campaignGroup();
Command contextCommand();

}  // namespace trevok::cli
