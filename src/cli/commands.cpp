// The command tree.
#include "cli/app.h"
#include "cli/comments.h"
#include "cli/constraints.h"
#include "cli/defects.h"
#include "cli/documents.h"
#include "cli/mcp.h"
#include "cli/requirements.h"
#include "cli/structure.h"
#include "cli/testcases.h"
#include "cli/update.h"
#include "cli/utest.h"

namespace trevok::cli {

// Builds a new tree on each call, so the option objects that the builders share between flags and
// run start fresh and no values carry over from an earlier call. The vector keeps the order of the
// calls below.
std::vector<Command> commands() {
  std::vector<Command> list;
  list.push_back(versionCommand());
  for (auto& c : authCommands()) list.push_back(std::move(c));
  list.push_back(initCommand());
  list.push_back(apiCommand());
  list.push_back(requirementGroup("req", "requirements and tasks", ""));
  // Same builder as "req"; the last argument sets the kind, so a change to requirementGroup
  // reaches both groups.
  list.push_back(requirementGroup("task", "tasks (shorthand for `req \u2026 --kind task`)", "task"));
  list.push_back(constraintGroup());
  list.push_back(defectGroup());
  list.push_back(commentGroup());
  list.push_back(contextCommand());
  list.push_back(componentGroup());
  list.push_back(capabilityGroup());
  list.push_back(testGroup());
  list.push_back(campaignGroup());
  list.push_back(utestCommand());
  list.push_back(documentGroup());
  list.push_back(exportCommand());
  list.push_back(agentGuideCommand());
  list.push_back(mcpCommand());
  list.push_back(updateCommand());
  return list;
}

}  // namespace trevok::cli
