// The mcp command driven in-process through the run loop against the fake server: the
// session factory of the app, the no-product case, and get_requirement end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/product_fixture.h"
#include "mcp/session.h"

namespace trevok::mcp {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The state that the fake server starts with. The tests rely on FR-1 being there, on FR-99 being
// absent and on "wrong" not being a known token.
nlohmann::json seed() {
  return nlohmann::json::parse(R"({
    "users": [{"token": "tok", "user": {"id": "u-ann", "username": "ann"}}],
    "products": [{
      "id": "p1", "name": "Ledger",
      "categories": [{"id": "cat-fr", "entity_type": "requirement", "name": "Functional", "prefix": "FR", "position": 1}],
      "statuses": [{"id": "st-prog", "entity_type": "requirement", "name": "In Progress", "position": 1}],
      "requirements": [
        {"id": "r1aaaaaa-0000-4000-8000-000000000001", "identifier": "FR-1", "category_id": "cat-fr",
         "title": "Import statements", "status_id": "st-prog", "is_active": true}]
    }]})");
}

class McpCommand : public trevok::testing::ProductCommands {
 protected:
  McpCommand() : ProductCommands(seed()) {}
  // Runs the command once from start to end with the input as its stdin and returns the answers
  // from its stdout. Exit code 0 and an empty stderr are expected even when a tool call fails,
  // since such a failure belongs in the answer.
  std::vector<Json> mcp(const std::string& input, const std::vector<std::string>& flags = {}) {
    box.inv.stdinData = input;
    std::vector<std::string> args{"mcp"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return answers(r.out);
  }
  // For answers that carry a text only: operator[] on a const Json does not check that a key
  // exists.
  static Json text(const Json& answer) { return answer["result"]["content"][0]["text"]; }
};

TEST_F(McpCommand, GetRequirementAnswersWithThePageAndTheDetail) {
  auto list = mcp(initialize() + line(call(1, "get_requirement", {{"ref", "FR-1"}})));
  const Json& r = answerTo(list, 1)["result"];
  EXPECT_FALSE(r.contains("isError"));
  EXPECT_EQ(r["structuredContent"]["identifier"], "FR-1");
  EXPECT_EQ(r["structuredContent"]["title"], "Import statements");
  // The same requirement comes twice, as structured content for programs and as Markdown text.
  EXPECT_THAT(r["content"][0]["text"].get<std::string>(), ::testing::StartsWith("# FR-1 Import statements\n"));
}

TEST_F(McpCommand, ReferenceProblemsAreErrorResults) {
  // Three kinds of bad reference: blank, refused by the tool; unknown, refused after asking the
  // server; and under a wrong key, refused by the input schema.
  auto list =
      mcp(initialize() + line(call(1, "get_requirement", {{"ref", "  "}})) +
          line(call(2, "get_requirement", {{"ref", "FR-99"}})) + line(call(3, "get_requirement", {{"id", "FR-1"}})));
  EXPECT_EQ(text(answerTo(list, 1)), "\"ref\" is required");
  EXPECT_EQ(answerTo(list, 2)["result"]["isError"], true);
  EXPECT_THAT(text(answerTo(list, 2)).get<std::string>(), HasSubstr("FR-99"));
  EXPECT_THAT(text(answerTo(list, 3)).get<std::string>(), ::testing::StartsWith("validating \"arguments\": "));
  // Neither the blank reference nor the bad arguments asked the server anything.
  for (const auto& l : server.lines()) EXPECT_THAT(l, HasSubstr("FR-99")) << l;
}

TEST_F(McpCommand, ARejectedTokenCarriesTheLoginHint) {
  // Has to be set before mcp(), which starts the command with this environment.
  box.inv.env["TREVOK_TOKEN"] = "wrong";
  auto list = mcp(initialize() + line(call(1, "get_requirement", {{"ref", "FR-1"}})));
  EXPECT_THAT(text(answerTo(list, 1)).get<std::string>(),
              ::testing::EndsWith(" (the Trevok token is missing, invalid, expired or revoked: run `trevok login` or "
                                  "set TREVOK_TOKEN)"));
}

TEST_F(McpCommand, WithoutAProductTheServerStartsAndEveryCallFails) {
  box.inv.env.erase("TREVOK_PRODUCT");
  auto list = mcp(initialize() + line(request(1, "tools/list")) + line(call(2, "get_requirement", {{"ref", "FR-1"}})),
                  {"--read-only"});
  // Counts the tools that --read-only leaves, so adding or removing a read-only tool changes this
  // number. Listing works without a product.
  EXPECT_EQ(answerTo(list, 1)["result"]["tools"].size(), 17u);
  EXPECT_EQ(answerTo(list, 2)["result"]["isError"], true);
  EXPECT_EQ(text(answerTo(list, 2)), "no product configured: pass --product, set TREVOK_PRODUCT, or run `trevok init`");
  // The missing product is found before any request goes out.
  EXPECT_THAT(server.lines(), IsEmpty());
}

TEST_F(McpCommand, TakesNoArguments) {
  // Calls run directly because mcp() expects exit code 0 and an empty stderr.
  auto r = run({"mcp", "extra"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "trevok: mcp takes no arguments\n");
  auto help = run({"help", "mcp"});
  EXPECT_THAT(help.out, HasSubstr("run a Model Context Protocol server on stdin/stdout for AI agents\n"));
  EXPECT_THAT(help.out, HasSubstr("  -read-only\n    \texpose only tools that do not change data (recommended)\n"));
}

}  // namespace
}  // namespace trevok::mcp
