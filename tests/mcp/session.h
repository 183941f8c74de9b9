// Drives the protocol layer in-process: lines in, answers out, each answer one JSON line.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mcp/protocol.h"

namespace trevok::mcp::testing {

inline std::string line(const Json& msg) { return msg.dump() + "\n"; }

inline Json request(const Json& id, const std::string& method, const Json& params = Json()) {
  Json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) m["params"] = params;
  return m;
}

inline Json notification(const std::string& method, const Json& params = Json()) {
  Json m = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) m["params"] = params;
  return m;
}

inline std::string initialize(const std::string& version = "2025-06-18") {
  return line(request(0, "initialize",
                      {{"protocolVersion", version},
                       {"capabilities", Json::object()},
                       {"clientInfo", {{"name", "test"}, {"version", "1"}}}})) +
         line(notification("notifications/initialized"));
}

inline Json call(const Json& id, const std::string& tool, const Json& args) {
  return request(id, "tools/call", {{"name", tool}, {"arguments", args}});
}

// Every line of out parsed; a line that is not one whole JSON message fails the test.
inline std::vector<Json> answers(const std::string& out) {
  std::vector<Json> list;
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l)) {
    EXPECT_TRUE(Json::accept(l)) << l;
    if (Json::accept(l)) list.push_back(Json::parse(l));
  }
  EXPECT_TRUE(out.empty() || out.back() == '\n');
  return list;
}

// The answer to the request with this id; fails when there is not exactly one.
inline const Json& answerTo(const std::vector<Json>& list, const Json& id) {
  static const Json none;
  const Json* found = &none;
  int n = 0;
  for (const auto& a : list) {
    if (a.contains("id") && a["id"] == id) {
      found = &a;
      ++n;
    }
  }
  EXPECT_EQ(n, 1) << "answers to " << id.dump();
  return *found;
}

// Runs the server over the given input to its end.
inline std::vector<Json> serve(Server& server, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  EXPECT_EQ(server.run(Context::background(), in, out), RunEnd::Eof);
  return answers(out.str());
}

}  // namespace trevok::mcp::testing
