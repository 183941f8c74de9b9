// version and api.
#include "base/buildinfo.h"
#include "cli/app.h"

namespace trevok::cli {

// Reports only what is built into the client: no session or server client is opened, so it works
// offline and without a login. The JSON nests the values under "client", while the table joins
// them in one field.
Command versionCommand() {
  Command c;
  c.name = "version";
  c.summary = "show the client version and, if a server is configured, the server version";
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    if (!args.empty()) throw usageErr("version takes no arguments");
    const std::string version = buildinfo::String();
    Json client = Json::object();
    client["version"] = version;
    client["api_level"] = buildinfo::APILevel;
    Json value = Json::object();
    value["client"] = client;
    std::vector<output::Field> fields{
        {"Client", version + " (API level " + std::to_string(buildinfo::APILevel) + ")"}};
    output::Record(*app.io.Stdout, app.format, "Version", fields, value);
  };
  return c;
}

}  // namespace trevok::cli
