// The Model Context Protocol over standard input and output: newline-delimited JSON-RPC 2.0,
// the initialisation handshake, tool listing and tool calls. It knows tools only as
// descriptions with schemas and a call; what a tool does lives in the tool layer
// (mcp/server.h).
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mcp/jsonschema.h"

namespace trevok::mcp {

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// Protocol revisions this server speaks, newest first.
const std::vector<std::string>& SupportedVersions();
// The client's version when supported, else the newest.
std::string NegotiateVersion(const std::string& requested);

// Longest input line read; a longer one is answered with an error and skipped.
constexpr size_t kMaxLine = 64u << 20;

// Deepest nesting of arrays and objects in a message. Copying, checking or writing a value
// goes one call deeper per level, so a deeper message is refused before it is parsed.
constexpr size_t kMaxDepth = 64;

// Most tool calls run at once; later calls wait in order of arrival for one to finish.
constexpr size_t kMaxCallsAtOnce = 4;

struct Implementation {
  std::string name;
  std::string title;
  std::string version;
};

struct Annotations {
  std::string title;
  bool readOnlyHint = false;
  std::optional<bool> destructiveHint;
  bool idempotentHint = false;
  std::optional<bool> openWorldHint;
};

// What a successful call answers: the structured result and its text form.
struct CallResult {
  Json structured;
  std::string text;
};

// A tool's schema: given as a value, or made on first use. A made schema is checked
// against the validator's subset when it is made; a given one when its tool is registered.
// Making every output schema up front would cost a short-lived server more than the one
// call it often serves.
class Schema {
 public:
  Schema() = default;
  Schema(Json given);  // NOLINT: a value is a schema; null means none
  static Schema made(std::function<Json()> make);

  // The schema, made once (thread-safe); throws Error when making or checking it fails.
  const Json& get() const;
  bool given() const { return !state_ || !state_->make; }

 private:
  struct State {  // NOLINT(bugprone-exception-escape): its implicit members are json's
    std::once_flag once;
    std::function<Json()> make;
    Json value;
  };
  std::shared_ptr<State> state_;
};

// A tool as the protocol sees it. call gets arguments that passed inputSchema; an Error
// it throws becomes an error result. A structured result that fails outputSchema is a
// protocol error.
struct ToolSpec {  // NOLINT(bugprone-exception-escape): its implicit moves are json's
  std::string name;
  std::string title;
  std::string description;
  Annotations annotations;
  Schema inputSchema;   // of type object
  Schema outputSchema;  // null: the tool declares none
  std::function<CallResult(const Ctx&, const Json& arguments)> call;
};

// Why a run ended.
enum class RunEnd { Eof, Cancelled };

class Server {
 public:
  Server(Implementation impl, std::string instructions);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers a tool; throws Error for a schema outside the validator's subset or a name
  // used twice. Tools are listed in registration order.
  void addTool(ToolSpec spec);
  const std::vector<ToolSpec>& tools() const { return tools_; }

  // Serves one session until the input ends or ctx is cancelled. At most kMaxCallsAtOnce
  // tool calls run at a time. On end of input, calls still running or waiting finish and
  // are answered; on cancellation they are cancelled. Throws Error when reading or writing
  // fails.
  RunEnd run(const Ctx& ctx, std::istream& in, std::ostream& out);

 private:
  struct Session;
  Json listTools() const;
  const std::string& listText() const;

  Implementation impl_;
  std::string instructions_;
  std::vector<ToolSpec> tools_;
  mutable std::string listText_;  // the tools/list result as JSON text, made on first use
};

}  // namespace trevok::mcp
