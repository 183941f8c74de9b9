// Commands run in a sandbox against the fake server holding a seed, with the server,
// product "p1" and token "tok" in the environment.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_server/fake_server.h"
#include "harness.h"

namespace trevok::testing {

class ProductCommands : public ::testing::Test {
 protected:
  explicit ProductCommands(nlohmann::json seed)
      : server{std::move(seed), fake::Options{.now = "2026-02-01T00:00:00Z"}} {}

  void SetUp() override {
    server.start();
    box.inv.env["TREVOK_SERVER"] = server.url();
    box.inv.env["TREVOK_PRODUCT"] = "p1";
    box.inv.env["TREVOK_TOKEN"] = "tok";
    box.inv.env["TREVOK_NO_UPDATE_CHECK"] = "1";
  }
  Result run(const std::vector<std::string>& args) { return box.run(args); }
  // The requests that changed something: method, path and body (when there is one).
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.method != "GET") out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
    return out;
  }

  fake::FakeServer server;
  Sandbox box;
};

}  // namespace trevok::testing
