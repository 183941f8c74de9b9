#include "cli/mcp.h"

#include <mutex>

#include "mcp/server.h"
#include "ops/session.h"
#include "platform/process.h"

namespace trevok::cli {

Command mcpCommand() {
  Command c;
  c.name = "mcp";
  c.streams = true;
  c.summary = "run a Model Context Protocol server on stdin/stdout for AI agents";
  auto readOnly = std::make_shared<bool>(false);
  c.flags = [=](FlagSet& fs) {
    fs.Bool(readOnly.get(), "read-only", "expose only tools that do not change data (recommended)");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    if (!args.empty()) throw usageErr("mcp takes no arguments");
    // Calls run on several threads at once; the app's session step is not made for that
    // (it may note that it warned), so one call at a time builds its session.
    auto mu = std::make_shared<std::mutex>();
    mcp::SessionFactory factory = [&app, mu] {
      std::lock_guard<std::mutex> lock(*mu);
      return app.session();
    };
    // A host that stops reading makes the next answer a failed write, which ends the
    // server with its message, rather than a signal that ends the process unannounced.
    platform::BrokenPipeTolerated tolerated;
    mcp::Serve(ctx, factory, *readOnly, *app.io.Stdin, *app.io.Stdout);
  };
  return c;
}

}  // namespace trevok::cli
