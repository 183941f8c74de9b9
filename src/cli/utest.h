// utest and test sync: test reports read from files or standard input, their results
// recorded in a testing campaign, or the test cases they lack created.
#pragma once

#include "cli/app.h"

namespace trevok::cli {

Command utestCommand();
// The sync sub-command of the test group.
Command testSync();

}  // namespace trevok::cli
