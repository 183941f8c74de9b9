// init: the repository file, and with --agents the MCP registration and the agent guide.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>

#include "base/quote.h"
#include "base/text.h"
#include "cli/app.h"
#include "cli/guide.h"
#include "client/client.h"
#include "output/visible.h"
#include "platform/files.h"

namespace trevok::cli {

namespace {

// Sets up a repository for the tool: it picks the directory, settles on a server and a product,
// writes .trevok.json and, with --agents, registers the MCP server and adds the agent guide. A
// .trevok.json that is kept skips the server and product steps, so no client is created then. Each
// file is checked to lie inside the repository before it is written. FileState carries a file's
// path and what happened to it back to the command, which reports everything in one record at the
// end. The files are written one after another, so a failure leaves those already written in
// place.
struct FileState {
  std::string file;
  std::string state;
};

// Agent files are small; anything else (a FIFO, a device, a huge file) is refused.
constexpr size_t agentFileLimit = size_t{1} << 20;

// Reads path; "" with missing=true when it does not exist.
std::string readIfExists(const std::string& path, bool& missing) {
  return platform::readRegularFile(path, agentFileLimit, &missing);
}

// A link inside the repository (CLAUDE.md -> AGENTS.md) is written through, but a cloned
// repository must not make init write outside it.
void refuseOutsideRepo(const std::string& dir, const std::string& path) {
  // The root is looked up from the directory being written to, not from the working directory, so
  // with --dir the check is made against that directory's repository. Both paths go through
  // finalTarget, so that the comparison is between resolved paths.
  std::string root = platform::finalTarget(config::FindRepoRoot(dir));
  std::string target = platform::finalTarget(path);
  if (!platform::isWithin(root, target)) {
    throw usageErr("refusing to write " + path + ": it links to " + target + ", outside the repository " + root);
  }
}

// The object with its keys in byte order; values keep their own content and key order.
Json sortedObject(const Json& obj) {
  // Sorts this one level. writeMCPConfig calls it for the server list and again for the whole
  // file, so servers zed and alpha plus the new entry come out as alpha, trevok, zed.
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const auto& k : keys) out[k] = obj.at(k);
  return out;
}

}  // namespace

// Merges one entry into the file and carries over the other servers and top-level keys. A file
// that is not a JSON object is an error and stays untouched. The state returned is "created",
// "updated" or, when nothing was written, "kept".
FileState writeMCPConfig(const std::string& dir, bool force) {
  std::string path = platform::joinPath(dir, ".mcp.json");
  refuseOutsideRepo(dir, path);
  bool missing = false;
  std::string data = readIfExists(path, missing);
  std::string state = missing ? "created" : "updated";
  Json root = Json::object();
  // A missing file reads as empty text, so missing and blank files both skip the parser, which
  // would reject them, and start from an empty object.
  if (!text::trim(data).empty()) {
    try {
      root = Json::parse(data);
    } catch (const nlohmann::json::exception& e) {
      throw Error(path + " is not valid JSON: " + config::jsonErrorText(e));
    }
    if (!root.is_object()) {
      throw Error(path + " is not valid JSON: json: cannot unmarshal " + std::string(root.type_name()) +
                  " into Go value of type map[string]json.RawMessage");
    }
  }
  Json servers = Json::object();
  if (auto it = root.find("mcpServers"); it != root.end()) {
    if (!it->is_object()) {
      throw Error(path + ": mcpServers is not an object: json: cannot unmarshal " + std::string(it->type_name()) +
                  " into Go value of type map[string]json.RawMessage");
    }
    servers = *it;
  }
  // Returns before any write, so an entry the user has edited survives a repeated init. With force
  // the entry is replaced as a whole, including any keys added to it.
  if (servers.contains("trevok") && !force) return {path, "kept"};
  servers["trevok"] = Json{{"command", "trevok"}, {"args", Json::array({"mcp", "--read-only"})}};
  root["mcpServers"] = sortedObject(servers);
  // With the replace handler, dump substitutes a replacement character for invalid UTF-8 where it
  // would throw by default.
  std::string text = sortedObject(root).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  try {
    platform::replaceFile(path, text, 0644);
  } catch (const Error& e) {
    throw Error::wrap(e, "write " + path + ": ");
  }
  return {path, state};
}

// Adds the guide to CLAUDE.md if that exists, otherwise to AGENTS.md, which is created when
// missing. It takes no force option: a file that contains the marker is left alone even under
// --force.
FileState appendAgentGuide(const std::string& dir) {
  std::string path = platform::joinPath(dir, "CLAUDE.md");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) path = platform::joinPath(dir, "AGENTS.md");
  refuseOutsideRepo(dir, path);
  bool missing = false;
  std::string content = readIfExists(path, missing);
  if (content.find(agentGuideMarker) != std::string::npos) return {path, "kept"};
  std::string state = "created";
  if (!content.empty()) {
    // Leaves one blank line between the old text and the guide: "abc" without a final newline
    // becomes "abc", an empty line, then the marker.
    if (content.back() != '\n') content += '\n';
    content += '\n';
    state = "appended";
  }
  content += std::string(agentGuideMarker) + "\n" + agentGuide;
  try {
    platform::replaceFile(path, content, 0644);
  } catch (const Error& e) {
    throw Error::wrap(e, "write " + path + ": ");
  }
  return {path, state};
}

namespace {

// A configured product is looked up and nothing else is tried if that fails. Otherwise the only
// product is taken, or the user is asked. Prompts and notes go to standard error, which leaves
// standard output to the final record.
client::Product pickProduct(App& app, const Ctx& ctx, const client::Client& api) {
  if (!app.settings->Product.empty()) {
    try {
      return api.Product(ctx, app.settings->Product);
    } catch (const Error& e) {
      throw Error::wrap(e, "product " + app.settings->Product + ": ");
    }
  }
  std::vector<client::Product> products = api.Products(ctx);
  if (products.empty()) throw usageErr("you are not a member of any product on this server");
  if (products.size() == 1) {
    *app.io.Stderr << "Using the only product available: " << products[0].Name << "\n";
    app.io.Stderr->flush();
    return products[0];
  }
  std::string list;
  for (size_t i = 0; i < products.size(); ++i) {
    list += "  " + std::to_string(i + 1) + ") " + products[i].Name + "  (" + products[i].ID + ")\n";
  }
  // Without a terminal nobody can answer, so the choices go into the error message; the last
  // newline of the list is dropped for that.
  if (!app.io.StdinIsTTY) {
    list.pop_back();
    throw usageErr("several products are available; choose one with --product:\n" + list);
  }
  *app.io.Stderr << "Products:\n" << list << "Select a product [1-" << products.size() << "]: ";
  app.io.Stderr->flush();
  std::string line;
  // End of input with nothing typed stops here. An empty line passes and fails below as an invalid
  // selection.
  if (!std::getline(*app.io.Stdin, line) && line.empty()) throw usageErr("no product selected");
  std::string choice = text::trim(line);
  // At most nine digits, so the largest number is 999999999 and std::stoul cannot overflow. Signs
  // and letters are refused, and 0 is caught by the range check below.
  bool digits = !choice.empty() && choice.size() < 10 &&
                std::all_of(choice.begin(), choice.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    size_t n = std::stoul(choice);
    if (n >= 1 && n <= products.size()) return products[n - 1];
  }
  throw usageErr("invalid selection " + quote(choice));
}

// With no server configured, init writes the one `trevok login --server URL` stored, the only
// one in the user file, together with its token. A token from TREVOK_TOKEN may be meant for
// another server, so it is never sent to a server the user did not name.
void serverFromLogin(App& app) {
  auto& s = *app.settings;
  if (!s.Server.empty()) return;
  const auto& stored = s.User->servers;
  bool tokenFromEnv = s.TokenSource == "TREVOK_TOKEN";
  // Several stored servers leave the choice to the user, so the message lists them. With a token
  // from the environment the names are not offered and the general message below applies.
  if (stored.size() > 1 && !tokenFromEnv) {
    std::vector<std::string> names;
    names.reserve(stored.size());
    for (const auto& entry : stored) names.push_back(entry.first);
    throw usageErr("no server configured: pass --server with one of the servers you logged in to: " +
                   text::join(names, ", "));
  }
  if (stored.size() != 1 || tokenFromEnv) throw usageErr("no server configured: pass --server or set TREVOK_SERVER");
  // Server and token are taken from the same entry, so the token goes with the server it was
  // stored for.
  s.Server = stored.begin()->first;
  s.ServerSource = s.UserFile;
  s.Token = stored.begin()->second.token;
  s.TokenSource = s.UserFile;
  *app.io.Stderr << "Using the server you logged in to: " << output::Visible(s.Server) << "\n";
  app.io.Stderr->flush();
}

struct InitOptions {
  std::string dir;
  bool force = false;
  bool agents = false;
};

}  // namespace

Command initCommand() {
  Command c;
  c.name = "init";
  c.summary = "create .trevok.json for this repository (server and product); --agents also sets up AI agents";
  // Shared by both callbacks, which outlive this function: flags binds the parser to these fields,
  // and run reads them after parsing.
  auto opts = std::make_shared<InitOptions>();
  c.flags = [opts](FlagSet& fs) {
    fs.String(&opts->dir, "dir", "directory to write .trevok.json to (default: repository root)");
    fs.Bool(&opts->force, "force", "overwrite an existing .trevok.json (and the trevok entry in .mcp.json)");
    fs.Bool(&opts->agents, "agents",
            "also register the MCP server in .mcp.json and add the agent guide to CLAUDE.md or AGENTS.md");
  };
  c.run = [opts](const Ctx& ctx, App& app, const Args& args) {
    if (!args.empty()) throw usageErr("init takes no arguments");
    std::string dir = opts->dir.empty() ? config::FindRepoRoot(app.io.Cwd) : platform::joinPath(app.io.Cwd, opts->dir);
    std::string path = platform::joinPath(dir, ".trevok.json");
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    // Only a missing file counts as absent. Another failure, such as a directory that may not be
    // searched, stops here, since the file might exist. errno must be read before any other call
    // can change it.
    if (!exists && errno != ENOENT) throw usageErr("stat " + path + ": " + std::strerror(errno));
    if (exists && !opts->force && !opts->agents) throw usageErr(path + " already exists (use --force to overwrite)");
    // With an existing file, --agents alone keeps it and sets up the agents, --force replaces it,
    // and both together do both.
    bool writeRepo = !exists || opts->force;
    // Runs before the server is contacted or the user is asked, so a link that leads outside the
    // repository is refused early.
    if (writeRepo) refuseOutsideRepo(dir, path);

    std::vector<output::Field> fields;
    Json value = Json::object();
    if (!writeRepo) {
      fields.push_back({"File", path + " (kept)"});
      value["file"] = path;
      value["kept"] = true;
    } else {
      // Must come before newClient, because it fills in the server and token in the settings when
      // no server is configured.
      serverFromLogin(app);
      auto api = app.newClient(true);
      client::Product product = pickProduct(app, ctx, *api);
      try {
        config::WriteRepo(path, config::Repo{api->Server(), product.ID});
      } catch (const Error& e) {
        throw Error::wrap(e, "write " + path + ": ");
      }
      fields.push_back({"File", path});
      fields.push_back({"Server", api->Server()});
      fields.push_back({"Product", product.Name + " (" + product.ID + ")"});
      value["file"] = path;
      value["server"] = api->Server();
      value["product"] = product;
    }
    if (opts->agents) {
      FileState mcp = writeMCPConfig(dir, opts->force);
      FileState guide = appendAgentGuide(dir);
      fields.push_back({"MCP", mcp.file + " (" + mcp.state + ")"});
      fields.push_back({"Guide", guide.file + " (" + guide.state + ")"});
      value["mcp"] = Json{{"file", mcp.file}, {"state", mcp.state}};
      value["guide"] = Json{{"file", guide.file}, {"state", guide.state}};
    }
    output::Record(*app.io.Stdout, app.format, "Initialized", fields, value);
  };
  return c;
}

}  // namespace trevok::cli
