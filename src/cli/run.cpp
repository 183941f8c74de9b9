/*
 * Takes one command line from its arguments to an exit code. runWith parses the leading global
 * flags, looks up the command in the tree, parses that command's own flags mixed with its
 * positionals, has App::setup resolve the settings, and then calls the command. An Error thrown by
 * setup or by the command goes to App::fail, which prints it and picks the code. The Globals
 * fields are bound to both flag sets, so a global flag may stand before or after the command name.
 * Setup must follow both parses, because it reads those fields, and must precede the command,
 * which relies on settings and format.
 */
#include "cli/run.h"

#include <algorithm>

#include "base/quote.h"
#include "base/utf8.h"
#include "cli/update.h"
#include "output/output.h"
#include "output/visible.h"
#include "platform/process.h"

namespace trevok::cli {

namespace {

// The result points into list, so it stays valid just as long as that vector lives and is not
// changed. The match is exact and the first one wins; nullptr means no such name.
const Command* findCommand(const std::vector<Command>& list, const std::string& name) {
  for (const auto& c : list) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Go's "%-Ns": pads to n code points, never cuts.
std::string padRight(const std::string& s, size_t n) {
  // Counting code points instead of bytes keeps the summary column straight for non-ASCII names:
  // "é" is two bytes but counts as one, so with n = 3 it gets two spaces.
  size_t len = utf8::count(s);
  return len >= n ? s : s + std::string(n - len, ' ');
}

// The flush keeps text on stdout and stderr in the order it was written when both end up in the
// same terminal.
void write(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
}

}  // namespace

void Globals::bind(FlagSet& fs) {
  fs.String(&server, "server", "Trevok server URL (env TREVOK_SERVER)");
  fs.String(&product, "product", "product ID (env TREVOK_PRODUCT)");
  fs.String(&output, "output", "output format: table, md or json (env TREVOK_OUTPUT)");
  // Writes the same field as --output, so when both are given the one parsed last wins.
  fs.String(&output, "o", "shorthand for --output");
  fs.Bool(&allowHTTP, "allow-http", "allow plain HTTP to non-local servers (env TREVOK_ALLOW_HTTP)");
}

void App::usage(std::ostream& out, const std::vector<Command>& tree) const {
  // Sorting pointers leaves the caller's tree in its own order and copies no Command.
  std::vector<const Command*> sorted;
  sorted.reserve(tree.size());
  for (const auto& c : tree) sorted.push_back(&c);
  std::sort(sorted.begin(), sorted.end(), [](const Command* a, const Command* b) { return a->name < b->name; });
  std::string s = "trevok \u2014 command line client for Trevok\n\n";
  s += "Usage:\n  trevok [global flags] <command> [arguments]\n\nCommands:\n";
  for (const Command* c : sorted) s += "  " + padRight(c->name, 12) + " " + c->summary + "\n";
  // Added by hand because help is handled in runWith and is no entry of the tree; it therefore
  // stays last, outside the sort.
  s += "  help         show help for a command, e.g. `trevok help req show`\n\n";
  s += "Global flags:\n";
  s += "  --server URL     Trevok server (env TREVOK_SERVER, .trevok.json)\n";
  s += "  --product ID     product (env TREVOK_PRODUCT, .trevok.json)\n";
  s += "  -o, --output F   table, md or json (env TREVOK_OUTPUT)\n";
  s += "  --allow-http     allow plain HTTP to non-local servers\n\n";
  s += "Credentials come from TREVOK_TOKEN or `trevok login`.\n";
  s += "AI agents: `trevok agent-guide` explains usage, `trevok context` briefs on the product.\n";
  s += "CI: `go test -json ./... | trevok utest --env linux` records results in the active campaign.\n";
  s += "Exit codes: 0 ok, 1 usage/config, 2 API/auth error, 3 not found, 4 tests failed (utest --exit-code).\n";
  write(out, s);
}

void App::commandUsage(std::ostream& out, const Command& cmd, const FlagSet* fs) const {
  std::string s;
  if (!cmd.subs.empty()) {
    s = "Usage: trevok " + cmd.name + " <command> [flags]\n\n" + cmd.summary + "\n\nCommands:\n";
    for (const auto& sub : cmd.subs) {
      // Sub names carry the group word: for group "component" (9 characters) "component create" is
      // cut at 10 and shows as "create". The min keeps substr from throwing when a name is shorter
      // than that prefix.
      std::string display = sub.name.substr(std::min(sub.name.size(), cmd.name.size() + 1));
      if (!sub.args.empty()) display += " " + sub.args;
      s += "  " + padRight(display, 20) + " " + sub.summary + "\n";
    }
    write(out, s);
    return;
  }
  s = "Usage: trevok " + cmd.name;
  if (!cmd.args.empty()) s += " " + cmd.args;
  s += " [flags]\n\n" + cmd.summary + "\n";
  std::unique_ptr<FlagSet> own;
  Globals fresh;
  // The help path has no parsed flag set, so one is built just to list the flags. It binds to a
  // local Globals, which leaves the app's own values untouched; own and fresh must both live until
  // defaults() has run.
  if (!fs) {
    own = std::make_unique<FlagSet>("trevok " + cmd.name, &out);
    fresh.bind(*own);
    if (cmd.flags) cmd.flags(*own);
    fs = own.get();
  }
  s += "\nFlags:\n";
  s += fs->defaults();
  write(out, s);
}

Args parseInterleaved(FlagSet& fs, const Args& input) {
  Args positional;
  Args args = input;
  // Each pass parses flags up to the next positional, takes that one word and parses again from
  // behind it. For "FR-1 --name N x" the first pass takes FR-1, the second reads --name N and
  // takes x, the third finds nothing left. A pass that goes on has consumed at least one argument,
  // so the loop ends.
  for (;;) {
    fs.parse(args);
    const Args& rest = fs.rest();
    if (rest.empty()) break;
    // Behind "--" nothing is a flag any more, so the whole rest is taken at once; another parse
    // would read a word such as "-x" as a flag.
    if (fs.stoppedAtDashDash()) {
      positional.insert(positional.end(), rest.begin(), rest.end());
      break;
    }
    positional.push_back(rest.front());
    args.assign(rest.begin() + 1, rest.end());
  }
  return positional;
}

void App::setup() {
  // If Resolve throws, settings stays null and format keeps its earlier value. fail still runs
  // after that, which is why errorText tests settings before it reads the token source.
  try {
    settings = std::make_shared<config::Settings>(
        config::Resolve(io.Cwd, io.Getenv, globals.server, globals.product, globals.output, globals.allowHTTP));
    format = output::ParseFormat(settings->Output);
  } catch (const Error& e) {
    throw usageErr(e);
  }
}

std::string App::errorText(const Error& err) const {
  const APIError* api = findAPIError(err);
  // JSON output gives {"error": {"message": ...}}, with "code" added when an APIError is found in
  // the chain. The login and role hints below belong to the text form and do not appear here.
  if (format == output::Format::JSON) {
    Json inner = Json::object();
    if (api) {
      inner["code"] = api->Code;
      inner["message"] = api->Message;
    } else {
      inner["message"] = err.text();
    }
    Json obj = Json::object();
    obj["error"] = std::move(inner);
    return output::ToJSON(obj);
  }
  std::string text = err.text();
  if (api && api->StatusCode == 401 && settings && settings->TokenSource == "TREVOK_TOKEN") {
    // A new login would not help: the variable takes precedence over a stored token.
    text +=
        "\n(the server refused the token in TREVOK_TOKEN as invalid, expired or revoked: set TREVOK_TOKEN to a "
        "valid token, or unset it and run `trevok login`)";
  } else if (api && api->StatusCode == 401) {
    text += "\n(the token is missing, invalid, expired or revoked: run `trevok login`)";
  } else if (api && api->StatusCode == 403) {
    text += "\n(not permitted for your role in this product; ask a product owner)";
  }
  return "trevok: " + output::Visible(text) + "\n";
}

int App::fail(const Error& err) {
  // Returns before anything is written: a SilentExit sets the exit code without an error text.
  if (auto s = err.find<SilentExit>()) return s->code;
  int code = 2;
  // The order matters: a code carried by the error beats the ones derived from its kind. Without
  // one, not found gives 3, an ambiguous reference 1 and everything else 2.
  if (auto x = err.find<ExitCode>()) {
    code = x->code;
  } else if (isNotFound(err)) {
    code = 3;
  } else if (err.find<AmbiguousError>()) {
    code = 1;
  }
  write(*io.Stderr, errorText(err));
  return code;
}

int runWith(const Ctx& ctx, const std::vector<std::string>& args, const IO& io, const CommandTree& tree) {
  App app;
  app.io = io;
  // cmd and group below point into this list, so it must stay unchanged until the function
  // returns.
  std::vector<Command> list = tree();
  std::ostream& err = *io.Stderr;
  std::ostream& out = *io.Stdout;

  FlagSet top("trevok", &err);
  app.globals.bind(top);
  top.usage = [&] { app.usage(err, list); };
  try {
    top.parse(args);
  } catch (const HelpRequested&) {
    return 0;
  } catch (const FlagError&) {
    return 1;
  }
  Args rest = top.rest();
  if (rest.empty()) {
    // Missing or unknown commands print usage to stderr and return 1, while help that was asked
    // for goes to stdout and returns 0.
    app.usage(err, list);
    return 1;
  }
  if (rest[0] == "help") {
    const Command* cmd = rest.size() > 1 ? findCommand(list, rest[1]) : nullptr;
    if (cmd) {
      if (rest.size() > 2) {
        // An unknown second word falls back to the group's help, and an unknown first word to the
        // general usage; both still return 0.
        if (const Command* sub = findCommand(cmd->subs, cmd->name + " " + rest[2])) cmd = sub;
      }
      app.commandUsage(out, *cmd);
    } else {
      app.usage(out, list);
    }
    return 0;
  }
  const Command* cmd = findCommand(list, rest[0]);
  if (!cmd) {
    write(err, "trevok: unknown command " + quote(rest[0]) + "\n\n");
    app.usage(err, list);
    return 1;
  }
  Args remaining(rest.begin() + 1, rest.end());
  if (!cmd->subs.empty()) {
    const Command* group = cmd;
    if (remaining.empty()) {
      app.commandUsage(err, *group);
      return 1;
    }
    const std::string& word = remaining[0];
    if (word == "-h" || word == "--help" || word == "help") {
      app.commandUsage(out, *group);
      return 0;
    }
    // Subcommands are stored under their full name, so "component" and "list" are looked up as
    // "component list".
    cmd = findCommand(group->subs, group->name + " " + word);
    if (!cmd) {
      write(err, "trevok: unknown command " + quote(group->name + " " + word) + "\n\n");
      app.commandUsage(err, *group);
      return 1;
    }
    // word refers to the element removed here and must not be used from this point on.
    remaining.erase(remaining.begin());
  }

  FlagSet fs("trevok " + cmd->name, &err);
  app.globals.bind(fs);
  if (cmd->flags) cmd->flags(fs);
  // Passing &fs lists the flags of the set being parsed instead of building a second one.
  fs.usage = [&] { app.commandUsage(err, *cmd, &fs); };
  Args positional;
  try {
    positional = parseInterleaved(fs, remaining);
  } catch (const HelpRequested&) {
    return 0;
  } catch (const FlagError&) {
    return 1;
  }

  try {
    app.setup();
  } catch (const Error& e) {
    return app.fail(e);
  }
  // An interrupt that ends the process itself prints what fail would print.
  platform::setCancelText(app.errorText(Error::cancelled()));
  // Started after setup has succeeded and finished after the command, also when the command
  // failed; the earlier returns never reach either call.
  auto updateCheck = startUpdateCheck(ctx, app, *cmd);
  int code = 0;
  try {
    if (cmd->run) cmd->run(ctx, app, positional);
  } catch (const Error& e) {
    // Error has to be caught before std::exception, so that fail can look for codes and API
    // details in it; other exceptions bring just their text.
    code = app.fail(e);
  } catch (const std::exception& e) {
    code = app.fail(Error(e.what()));
  }
  finishUpdateCheck(updateCheck, app);
  return code;
}

int Run(const Ctx& ctx, const std::vector<std::string>& args, const IO& io) { return runWith(ctx, args, io, commands); }

}  // namespace trevok::cli
