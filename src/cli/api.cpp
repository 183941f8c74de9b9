// version and api.
#include <nlohmann/json.hpp>

#include "base/buildinfo.h"
#include "base/quote.h"
#include "base/text.h"
#include "cli/app.h"
#include "client/client.h"
#include "client/paths.h"
#include "output/visible.h"

namespace trevok::cli {

// Prints the client's version and, with a server set, asks that server for its own. The client is
// built without a token, so the command also works before login.
Command versionCommand() {
  Command c;
  c.name = "version";
  c.summary = "show the client version and, if a server is configured, the server version";
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    if (!args.empty()) throw usageErr("version takes no arguments");
    const std::string version = buildinfo::String();
    const int level = buildinfo::APILevel;
    Json clientSide = Json::object();
    clientSide["version"] = version;
    clientSide["api_level"] = level;
    Json value = Json::object();
    value["client"] = clientSide;
    std::vector<output::Field> fields{{"Client", version + " (API level " + std::to_string(level) + ")"}};

    // Holds a failed server query until the record is printed, so the user still sees the client
    // version before the command ends with the error.
    std::optional<Error> failure;
    if (!app.settings->Server.empty()) {
      auto api = app.newClient(false);
      try {
        client::ServerVersion v = api->Version(ctx);
        // A newer server is fine, an older one is not: with client level 5, server level 6 is
        // compatible and 4 gives the warning. The warning doesn't make the command fail.
        bool compatible = v.APILevel >= level;
        Json serverSide = Json::object();
        serverSide["url"] = api->Server();
        serverSide["version"] = v.Version;
        serverSide["api_level"] = v.APILevel;
        serverSide["compatible"] = compatible;
        value["server"] = serverSide;
        fields.push_back({"Server", v.Version + " (API level " + std::to_string(v.APILevel) + ") at " + api->Server()});
        if (!compatible) {
          *app.io.Stderr << "warning: the server implements API level " << v.APILevel << ", this client needs " << level
                         << "; upgrade the server\n";
          app.io.Stderr->flush();
        }
      } catch (const Error& e) {
        fields.push_back({"Server", api->Server() + " \u2014 unreachable"});
        failure = e;
      }
    }
    output::Record(*app.io.Stdout, app.format, "Version", fields, value);
    if (failure) throw *failure;
  };
  return c;
}

Command apiCommand() {
  Command c;
  c.name = "api";
  c.args = "[METHOD] PATH";
  c.summary = "send an authenticated request to /api/v1 and print the response ({product} in PATH is replaced)";
  // Shared ownership, because flags and run are copied with the Command and outlive this function;
  // both must see the same string. flags has to run first, since it binds the set that run
  // queries.
  auto data = std::make_shared<std::string>();
  auto given = std::make_shared<FlagsSet>();
  c.flags = [=](FlagSet& fs) {
    given->bind(fs);
    fs.String(data.get(), "data", "request body: JSON text, @file, or @- for stdin");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    std::string method = "GET", path;
    if (args.size() == 1) {
      path = args[0];
    } else if (args.size() == 2) {
      method = text::upper(args[0]);
      path = args[1];
    } else {
      throw usageErr("usage: trevok api [METHOD] PATH [--data JSON|@file|@-]");
    }
    // The product is required only when the placeholder is present. Replacing it before the
    // segment check means a product of ".." is refused too.
    if (path.find("{product}") != std::string::npos) path = text::replaceAll(path, "{product}", app.requireProduct());
    // Resolving "." or ".." would leave /api/v1 and the server's path prefix.
    if (client::hasDotSegment(path)) {
      throw usageErr("API path " + quote(path) + " must not contain \".\" or \"..\" segments");
    }
    std::optional<std::string> body;
    // Stays unset without --data, which keeps a request with no body apart from one whose body was
    // given.
    if (given->has({"data"})) {
      try {
        body = app.readData(*data);
      } catch (const Error& e) {
        throw usageErr(e);
      }
      if (!nlohmann::json::accept(*body)) throw usageErr("--data is not valid JSON");
    }
    auto api = app.newClient(true);
    client::Response resp = api->Raw(ctx, method, path, "application/json", body);
    // The body goes to stdout whatever the status, so an error answer can be read or piped too.
    writeBody(*app.io.Stdout, resp.Body);
    if (resp.StatusCode >= 200 && resp.StatusCode <= 299) return;
    *app.io.Stderr << "trevok: " << output::Visible(Error::api(client::ParseError(resp)).text()) << "\n";
    app.io.Stderr->flush();
    // The message is already on stderr, so this error only sets the exit code: 3 for 404, 2 for
    // any other status outside 200 to 299.
    throw Error::silent(resp.StatusCode == 404 ? 3 : 2);
  };
  return c;
}

}  // namespace trevok::cli
