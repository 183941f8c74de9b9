// The write tools. They are registered here with writeTool once the operations they call
// take their input records whole; until then the server offers none.
#include "mcp/server.h"

namespace trevok::mcp {

void registerWriteTools(Server& server, const Handlers& h) {}

}  // namespace trevok::mcp
