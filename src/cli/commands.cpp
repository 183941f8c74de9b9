// The command tree.
#include "cli/app.h"

namespace trevok::cli {

std::vector<Command> commands() {
  std::vector<Command> list;
  list.push_back(versionCommand());
  return list;
}

}  // namespace trevok::cli
