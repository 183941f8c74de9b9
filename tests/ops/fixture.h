// A product session over HTTP against the fake server holding a seed: product "p1", token
// "tok", the server's clock at 2026-02-01.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "client/client.h"
#include "fake_server/fake_server.h"
#include "ops/session.h"

namespace trevok::ops {

class OpsTest : public ::testing::Test {
 protected:
  explicit OpsTest(nlohmann::json seed) : server{std::move(seed), fake::Options{.now = "2026-02-01T00:00:00Z"}} {}

  void SetUp() override {
    server.start();
    s = session("tok");
  }
  std::unique_ptr<Session> session(const std::string& token) {
    return std::make_unique<Session>(
        std::make_unique<client::Client>(client::Client::New(server.url(), {client::WithToken(token)})), "p1");
  }
  // The requests that changed something: method, path and body (when there is one).
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.method != "GET") out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
    return out;
  }
  template <class T>
  static std::vector<std::string> identifiers(const std::vector<T>& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item.Identifier);
    return out;
  }
  // The error f throws, or "(no error)".
  template <class F>
  Error failure(F&& f) {
    try {
      f();
    } catch (const Error& e) {
      return e;
    }
    return Error("(no error)");
  }
  template <class F>
  std::string failureText(F&& f) {
    return failure(std::forward<F>(f)).text();
  }

  fake::FakeServer server;
  std::unique_ptr<Session> s;
  Ctx ctx = Context::background();
};

}  // namespace trevok::ops
