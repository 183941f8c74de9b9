#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/guide.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "seed_builder.h"

namespace trevok::cli {
namespace {

using fake::FakeServer;
using testing::Result;
using testing::Sandbox;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

nlohmann::json seed(int products) {
  auto s = testing::Seed()
               .version("2.3.1", 1)
               .user("tok", "u1", "ann",
                     {{"email", ""}, {"display_name", "Ann"}, {"is_admin", false}, {"status", "active"}})
               .noProducts();
  const char* names[] = {"Ledger", "Harbor", "Quay"};
  for (int i = 0; i < products; ++i) s.product("p-" + std::to_string(i + 1), names[i]);
  return s;
}

class InitTest : public ::testing::Test {
 protected:
  void start(int products) {
    server = std::make_unique<FakeServer>(seed(products));
    server->start();
    box.inv.env["TREVOK_SERVER"] = server->url() + "/api/v1/";
    box.inv.env["TREVOK_TOKEN"] = "tok";
    std::filesystem::create_directories(box.dir / "repo/.git");
    std::filesystem::create_directories(box.dir / "repo/src/deep");
    box.inv.cwd = box.dir / "repo/src/deep";
  }
  Result run(const std::vector<std::string>& args) { return box.run(args); }
  std::string repo(const std::string& rel) { return box.dir / ("repo/" + rel); }

  std::unique_ptr<FakeServer> server;
  Sandbox box;
};

TEST_F(InitTest, WritesAtTheRepositoryRootWithTheOnlyProduct) {
  start(1);
  Result r = run({"init"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "Using the only product available: Ledger\n");
  EXPECT_EQ(testutil::readFile(repo(".trevok.json")),
            "{\n  \"server\": \"" + server->url() + "\",\n  \"product\": \"p-1\"\n}\n");
  EXPECT_EQ(testutil::mode(repo(".trevok.json")), 0644u);
  EXPECT_EQ(r.out, "File:     " + repo(".trevok.json") + "\nServer:   " + server->url() + "\nProduct:  Ledger (p-1)\n");

  Result again = run({"init"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "trevok: " + repo(".trevok.json") + " already exists (use --force to overwrite)\n");
  EXPECT_EQ(run({"init", "--force", "--product", "p-1"}).code, 0);
}

TEST_F(InitTest, ProductChoice) {
  start(3);
  Result piped = run({"init"});
  EXPECT_EQ(piped.code, 1);
  EXPECT_EQ(piped.err,
            "trevok: several products are available; choose one with --product:\n"
            "  1) Ledger  (p-1)\n  2) Harbor  (p-2)\n  3) Quay  (p-3)\n");
  EXPECT_FALSE(testutil::exists(repo(".trevok.json")));

  box.inv.stdinIsTTY = true;
  box.inv.stdinData = " 2 \n";
  Result chosen = run({"init", "-o", "json"});
  ASSERT_EQ(chosen.code, 0) << chosen.err;
  EXPECT_EQ(chosen.err, "Products:\n  1) Ledger  (p-1)\n  2) Harbor  (p-2)\n  3) Quay  (p-3)\nSelect a product [1-3]: ");
  auto v = nlohmann::json::parse(chosen.out);
  EXPECT_EQ(v["product"]["id"], "p-2");
  EXPECT_EQ(v["file"], repo(".trevok.json"));

  for (auto [input, message] : std::vector<std::pair<std::string, std::string>>{
           {"4\n", "invalid selection \"4\""}, {"two\n", "invalid selection \"two\""}, {"", "no product selected"}}) {
    std::filesystem::remove(repo(".trevok.json"));  // else its product is the one configured
    box.inv.stdinData = input;
    Result bad = run({"init"});
    EXPECT_EQ(bad.code, 1) << input;
    EXPECT_THAT(bad.err, HasSubstr("trevok: " + message + "\n"));
    EXPECT_FALSE(testutil::exists(repo(".trevok.json")));
  }

  Result missing = run({"init", "--force", "--product", "nope"});
  EXPECT_EQ(missing.code, 3);
  EXPECT_THAT(missing.err, StartsWith("trevok: product nope: "));
}

TEST_F(InitTest, NoProductsAndDirFlag) {
  start(0);
  Result r = run({"init"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: you are not a member of any product on this server\n");
  start(1);
  std::filesystem::create_directories(box.dir / "elsewhere");
  box.inv.cwd = box.dir.path();
  ASSERT_EQ(run({"init", "--dir", "elsewhere"}).code, 0);
  EXPECT_TRUE(testutil::exists(box.dir / "elsewhere/.trevok.json"));
}

TEST_F(InitTest, AgentsSetUpTwiceKeepsEverything) {
  start(1);
  testutil::writeFile(repo(".mcp.json"), R"({"zeta": 1, "mcpServers": {"other": {"command": "x", "env": {"B": "1", "A": "2"}}}})");
  Result first = run({"init", "--agents"});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("MCP:      " + repo(".mcp.json") + " (updated)\nGuide:    " + repo("AGENTS.md") +
                                   " (created)\n"));
  EXPECT_EQ(testutil::readFile(repo(".mcp.json")),
            "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\",\n      \"env\": {\n        \"B\": \"1\",\n"
            "        \"A\": \"2\"\n      }\n    },\n    \"trevok\": {\n      \"command\": \"trevok\",\n      \"args\": [\n"
            "        \"mcp\",\n        \"--read-only\"\n      ]\n    }\n  },\n  \"zeta\": 1\n}\n");
  EXPECT_EQ(testutil::readFile(repo("AGENTS.md")), std::string(agentGuideMarker) + "\n" + agentGuide);

  Result second = run({"init", "--agents", "-o", "json"});
  ASSERT_EQ(second.code, 0) << second.err;
  auto v = nlohmann::json::parse(second.out);
  EXPECT_EQ(v["kept"], true);
  EXPECT_EQ(v["mcp"]["state"], "kept");
  EXPECT_EQ(v["guide"]["state"], "kept");
  EXPECT_FALSE(v.contains("server"));
}

TEST_F(InitTest, AgentsForceReplacesOnlyOurEntry) {
  start(1);
  testutil::writeFile(repo(".mcp.json"),
                      R"({"mcpServers": {"trevok": {"command": "old"}, "other": {"command": "x"}}})");
  ASSERT_EQ(run({"init", "--agents"}).code, 0);
  EXPECT_THAT(testutil::readFile(repo(".mcp.json")), HasSubstr("\"command\": \"old\""));
  ASSERT_EQ(run({"init", "--agents", "--force"}).code, 0);
  std::string mcp = testutil::readFile(repo(".mcp.json"));
  EXPECT_THAT(mcp, HasSubstr("\"other\": {\n      \"command\": \"x\"\n    }"));
  EXPECT_THAT(mcp, Not(HasSubstr("old")));

  testutil::writeFile(repo(".mcp.json"), "[1, 2]");
  Result bad = run({"init", "--agents", "--force"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_THAT(bad.err, StartsWith("trevok: " + repo(".mcp.json") + " is not valid JSON: "));
}

TEST_F(InitTest, GuideGoesIntoClaudeMdWhenItExistsWithALineBreakAdded) {
  start(1);
  testutil::writeFile(repo("CLAUDE.md"), "# Notes\nlast line");
  ASSERT_EQ(run({"init", "--agents"}).code, 0);
  EXPECT_EQ(testutil::readFile(repo("CLAUDE.md")),
            "# Notes\nlast line\n\n" + std::string(agentGuideMarker) + "\n" + agentGuide);
  EXPECT_FALSE(testutil::exists(repo("AGENTS.md")));
}

TEST(AgentGuideTest, PrintedUnchangedWhateverTheFormat) {
  Sandbox box;
  Result r = box.run({"agent-guide", "-o", "json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, agentGuide);
  EXPECT_THAT(r.out, StartsWith("## Trevok (product definition, backlog and QA)\n"));
  EXPECT_EQ(box.run({"agent-guide", "x"}).err, "trevok: agent-guide takes no arguments\n");
}

}  // namespace
}  // namespace trevok::cli
