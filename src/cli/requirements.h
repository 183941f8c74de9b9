// The req and task groups (one builder, task with a fixed kind).
#pragma once

#include <string>

#include "cli/app.h"

namespace trevok::cli {

// kind "" gives the req group; "task" the task group, which never sees requirements.
Command requirementGroup(const std::string& name, const std::string& summary, const std::string& kind);

}  // namespace trevok::cli
