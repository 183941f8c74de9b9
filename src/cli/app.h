// The per-invocation state every command receives, the command record, and the
// argument and output helpers shared by all commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/ref.h"
#include "cli/flags.h"
#include "config/config.h"
#include "output/output.h"
#include "platform/io.h"

namespace trevok::client {
class Client;
}
namespace trevok::ops {
class Session;
}

namespace trevok::cli {

using Args = std::vector<std::string>;
using Json = output::Json;

// Values of the global flags.
struct Globals {
  std::string server;
  std::string product;
  std::string output;
  bool allowHTTP = false;
  // Defines the global flags on a flag set, with the current values as defaults.
  void bind(FlagSet& fs);
};

struct App;

// A command of the tree. A group has subs and no run; only leaves run.
struct Command {
  std::string name;     // full name: "req list"
  std::string args;     // synopsis of the positional arguments, may be empty
  std::string summary;  // one line
  std::function<void(FlagSet&)> flags;
  std::function<void(const Ctx&, App&, const Args&)> run;
  std::vector<Command> subs;
  // Reads its input as a stream in bounded memory (utest, test sync) or serves for long
  // (mcp): its heap grows only as it is used.
  bool streams = false;
};

using CommandTree = std::function<std::vector<Command>()>;

struct App {
  IO io;
  Globals globals;
  std::shared_ptr<config::Settings> settings;
  output::Format format = output::Format::Table;
  bool warnedTokenDestination = false;

  // Resolves settings and the output format; errors carry exit code 1.
  void setup();
  // Prints the error once and returns the exit code.
  int fail(const Error& err);
  // What fail prints for the error in the chosen format.
  std::string errorText(const Error& err) const;
  // General usage and a command's usage.
  void usage(std::ostream& out, const std::vector<Command>& tree) const;
  void commandUsage(std::ostream& out, const Command& cmd, const FlagSet* fs = nullptr) const;

  // A result in the chosen format: JSON of value, or render(out, format) for table and md.
  void emit(const Json& value, const std::function<void(std::ostream&, output::Format)>& render);
  // A list in the chosen format: a JSON array written item by item, or render(out, format).
  template <class T>
  void emitList(const std::vector<T>& items, const std::function<void(std::ostream&, output::Format)>& render) {
    if (format == output::Format::JSON) {
      if constexpr (requires(output::ObjectText & o) { writeJSON(o, items.front()); }) {
        output::WriteJSONObjects(*io.Stdout, items.size(),
                                 [&](output::ObjectText& o, size_t i) { writeJSON(o, items[i]); });
      } else {
        output::WriteJSONArray(*io.Stdout, items.size(), [&](size_t i) { return Json(items[i]); });
      }
      return;
    }
    render(*io.Stdout, format);
  }
  // A deletion report.
  void emitDeleted(const std::string& kind, const Ref& ref);
  // Inline text, "@file" or "@-" for standard input.
  std::string readData(const std::string& data);

  // Server access (defined with the API client).
  std::unique_ptr<client::Client> clientFor(const std::string& server, const std::string& token, bool withToken);
  std::unique_ptr<client::Client> newClient(bool withToken);
  void warnTokenDestination();
  std::string requireProduct();
  // A product session: a client with the token and the product in effect.
  std::unique_ptr<ops::Session> session();
};

// Remembers a command's flag set so that run can ask which flags were given.
struct FlagsSet {
  FlagSet* fs = nullptr;
  void bind(FlagSet& set) { fs = &set; }
  bool has(std::initializer_list<std::string> names) const;
  std::optional<std::string> optional(const std::string& name, const std::string& value) const;
  std::optional<long long> optionalPriority(long long value) const;
};

// A text given inline (--NAME) or read from a file (--NAME-file).
struct TextFlags {
  std::string text;
  std::string file;
  void bind(FlagSet& fs, const std::string& name, const std::string& help);
  std::string value(App& app, const std::string& name) const;
};

// The text only if --NAME or --NAME-file was given.
std::optional<std::string> optionalText(const FlagsSet& flags, App& app, const TextFlags& tf, const std::string& name);

// Prints a response body: re-indented when it is JSON, else trimmed; nothing when blank.
void writeBody(std::ostream& out, const std::string& body);

void noArgs(const std::string& command, const Args& args);
std::string oneArg(const std::string& command, const std::string& synopsis, const Args& args);
std::string oneRef(const std::string& command, const Args& args);
std::string joinedRef(const std::string& synopsis, const Args& args);
void confirmDelete(const std::string& what, bool yes);
std::string yesNo(bool b);
std::string withSource(const std::string& value, const std::string& source);
// Keeps not-found, API, transport, answer-decoding and cancellation errors; any other
// error becomes a usage error.
Error usageIfInput(const Error& err);

// A sub-command record with its name, synopsis and summary; flags and run come after.
Command subCommand(const std::string& name, const std::string& args, const std::string& summary);
// A reference followed by a status name of one or more words.
std::pair<std::string, std::string> statusArgs(const std::string& command, const Args& args);
// Runs a product operation; a rejection of the user's input becomes a usage error.
template <class F>
auto checked(F&& op) {
  try {
    return op();
  } catch (const Error& e) {
    throw usageIfInput(e);
  }
}

// Flags and positional arguments mixed in any order; throws HelpRequested or FlagError.
Args parseInterleaved(FlagSet& fs, const Args& args);

// The top-level commands, built afresh.
std::vector<Command> commands();

// Builders of the command families.
Command versionCommand();
Command apiCommand();
std::vector<Command> authCommands();  // login, logout, whoami
Command initCommand();
Command agentGuideCommand();

}  // namespace trevok::cli
