// Fuzzes the tool server's protocol layer with arbitrary input lines, over the real tool
// table (every input schema and decoder) with a session factory that always fails. No
// crash and no hang; every output line is one whole JSON-RPC message; every well-formed
// request is answered.
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "check.h"
#include "mcp/server.h"
#include "ops/session.h"

using trevok::fuzz::require;
using trevok::mcp::Json;

namespace {

// The ids of the lines that are requests by the protocol's rules, less those the client
// cancelled (their answers are dropped). A line nested deeper than the server reads is none.
std::set<std::string> requestIDs(std::string_view in) {
  std::set<std::string> ids, cancelled;
  size_t start = 0;
  while (start <= in.size()) {
    size_t end = in.find('\n', start);
    if (end == std::string_view::npos) end = in.size();
    std::string_view line = in.substr(start, end - start);
    start = end + 1;
    bool deep = false;
    auto depth = [&deep](int level, Json::parse_event_t event, Json&) {
      // level counts the arrays and objects around the one that starts
      bool starts = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
      if (starts && static_cast<size_t>(level) >= trevok::mcp::kMaxDepth) deep = true;
      return true;
    };
    Json msg = Json::parse(line.begin(), line.end(), depth, false);
    if (deep || !msg.is_object()) continue;
    if (msg.value("method", Json()) == "notifications/cancelled" && msg.value("params", Json()).is_object() &&
        msg["params"].contains("requestId")) {
      cancelled.insert(msg["params"]["requestId"].dump());
    }
    auto id = msg.find("id");
    auto method = msg.find("method");
    auto version = msg.find("jsonrpc");
    if (id == msg.end() || (!id->is_string() && !id->is_number_integer())) continue;
    if (method == msg.end() || !method->is_string() || version == msg.end() || *version != "2.0") continue;
    ids.insert(id->dump());
  }
  for (const auto& c : cancelled) ids.erase(c);
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto server = trevok::mcp::New(
      []() -> std::unique_ptr<trevok::ops::Session> { throw trevok::Error("no product configured"); }, false);
  std::string input(reinterpret_cast<const char*>(data), size);
  // Half of the inputs start initialised, so that tool calls are reached.
  if (size > 0 && (data[0] & 1)) {
    input = R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
            "\n" +
            input.substr(1);
  }
  std::istringstream in(input);
  std::ostringstream out;
  auto end = server->run(trevok::Context::background(), in, out);
  require(end == trevok::mcp::RunEnd::Eof, "the run ends at the end of input");

  std::string text = out.str();
  require(text.empty() || text.back() == '\n', "answers end with a line break");
  std::set<std::string> answered;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Json msg = Json::parse(line, nullptr, false);
    require(msg.is_object(), "each answer is one JSON object");
    require(msg.value("jsonrpc", "") == "2.0", "answers are JSON-RPC 2.0");
    require(msg.contains("result") != msg.contains("error"), "a result or an error");
    if (msg.contains("id")) answered.insert(msg["id"].dump());
  }
  for (const auto& id : requestIDs(input)) require(answered.count(id) == 1, "every request is answered");
  return 0;
}
