// The command tree.
#include "cli/app.h"

namespace trevok::cli {

std::vector<Command> commands() {
  std::vector<Command> list;
  list.push_back(versionCommand());
  for (auto& c : authCommands()) list.push_back(std::move(c));
  list.push_back(initCommand());
  list.push_back(apiCommand());
  list.push_back(agentGuideCommand());
  return list;
}

}  // namespace trevok::cli
