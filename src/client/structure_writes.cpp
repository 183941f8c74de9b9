// Writes on components, capabilities, test cases and test runs.
#include "client/calls.h"

namespace trevok::client {

using S = const std::string&;
using J = nlohmann::ordered_json;

client::Component Client::CreateComponent(const Ctx& ctx, S product, const ComponentWrite& write) const {
  return sendRecord<client::Component>(*this, ctx, "POST", productPath(product, {"components"}), write);
}

client::Component Client::UpdateComponent(const Ctx& ctx, S product, S id, const ComponentWrite& write) const {
  return sendRecord<client::Component>(*this, ctx, "PATCH", productPath(product, {"components", id}), write);
}

void Client::DeleteComponent(const Ctx& ctx, S product, S id) const {
  Do(ctx, "DELETE", productPath(product, {"components", id}), std::nullopt);
}

client::Capability Client::CreateCapability(const Ctx& ctx, S product, const CapabilityWrite& write) const {
  return sendRecord<client::Capability>(*this, ctx, "POST", productPath(product, {"capabilities"}), write);
}

client::Capability Client::UpdateCapability(const Ctx& ctx, S product, S id, const CapabilityWrite& write) const {
  return sendRecord<client::Capability>(*this, ctx, "PATCH", productPath(product, {"capabilities", id}), write);
}

void Client::DeleteCapability(const Ctx& ctx, S product, S id) const {
  Do(ctx, "DELETE", productPath(product, {"capabilities", id}), std::nullopt);
}

void Client::LinkCapabilityRequirement(const Ctx& ctx, S product, S id, S requirementID) const {
  Do(ctx, "POST", productPath(product, {"capabilities", id, "requirements"}), J{{"requirement_id", requirementID}});
}

void Client::UnlinkCapabilityRequirement(const Ctx& ctx, S product, S id, S requirementID) const {
  Do(ctx, "DELETE", productPath(product, {"capabilities", id, "requirements", requirementID}), std::nullopt);
}

client::TestCase Client::CreateTestCase(const Ctx& ctx, S product, const TestCaseCreate& create) const {
  return sendRecord<client::TestCase>(*this, ctx, "POST", productPath(product, {"test-cases"}), create);
}

client::TestCase Client::UpdateTestCase(const Ctx& ctx, S product, S id, const TestCasePatch& patch) const {
  return sendRecord<client::TestCase>(*this, ctx, "PATCH", productPath(product, {"test-cases", id}), patch);
}

void Client::LinkTestCaseRequirement(const Ctx& ctx, S product, S id, S requirementID) const {
  Do(ctx, "POST", productPath(product, {"test-cases", id, "requirements"}), J{{"requirement_id", requirementID}});
}

void Client::UnlinkTestCaseRequirement(const Ctx& ctx, S product, S id, S requirementID) const {
  Do(ctx, "DELETE", productPath(product, {"test-cases", id, "requirements", requirementID}), std::nullopt);
}

void Client::LinkTestCaseConstraint(const Ctx& ctx, S product, S id, S constraintID) const {
  Do(ctx, "POST", productPath(product, {"test-cases", id, "constraints"}), J{{"constraint_id", constraintID}});
}

void Client::UnlinkTestCaseConstraint(const Ctx& ctx, S product, S id, S constraintID) const {
  Do(ctx, "DELETE", productPath(product, {"test-cases", id, "constraints", constraintID}), std::nullopt);
}

namespace {

// The answer to a submitted run, read by decodeWith (an exchange's decoding, given the
// general and the fast reader).
template <class DecodeWith>
TestRunReport runAnswer(DecodeWith&& decodeWith) {
  TestRunReport out;
  decodeWith(into(out), [&](const std::string& answer) { return readTestRunAnswer(answer, out); });
  return out;
}

}  // namespace

// A run may hold results for a few hundred MB of reports: its body is written as text,
// the run's results are freed before it is sent, the body before the answer is read, and
// the answer (an outcome for every test) is read by the fast reader.
TestRunReport Client::IngestTestRun(const Ctx& ctx, S product, TestRun run) const {
  std::string body = encodeTestRun(run);
  run = TestRun{};
  return IngestTestRunText(ctx, product, std::move(body));
}

TestRunReport Client::IngestTestRunText(const Ctx& ctx, S product, std::string body) const {
  return runAnswer([&](const Decoder& decode, const BodyDecoder& fast) {
    exchange(ctx, "POST", productPath(product, {"test-runs"}), std::move(body), decode, fast);
  });
}

std::optional<TestRunReport> Client::IngestTestRunStreamed(const Ctx& ctx, S product, const HTTP::BodySource& source,
                                                           const bool& sourceEnded) const {
  const std::string path = productPath(product, {"test-runs"});
  Response r;
  try {
    r = send(ctx, "POST", path, "application/json", std::nullopt, &source);
  } catch (const Error&) {
    if (!sourceEnded && !(ctx && ctx->cancelled())) return std::nullopt;
    throw;
  }
  if (!sourceEnded) return std::nullopt;  // an answer to a request the server never had whole
  return runAnswer([&](const Decoder& decode, const BodyDecoder& fast) {
    decodeAnswer(r, "POST", path, decode, fast, Strings::Replace);
  });
}

}  // namespace trevok::client
