/*
 * Tests the `init` command as a user meets it: each InitTest case starts a fake server, lays out a
 * repository in a sandbox folder, runs commands there, and compares exit codes, messages and the
 * bytes left on disk. The sandbox's invocation record (environment, working directory, standard
 * input) is shared by all runs of a test, so what one step sets or erases holds for the next.
 * Files written by an earlier run also stay, and several tests remove them before going on. The
 * later tests cover the agent setup, symbolic links and failed writes, where what must not change
 * matters as much as what is written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "cli/guide.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "seed_builder.h"

namespace trevok::cli {
namespace {

using fake::FakeServer;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Result;
using testing::Sandbox;
using ::testing::StartsWith;

// Builds the server's state: the user "ann" with token "tok", and the first `products` of three
// fixed names. seed(2) gives p-1 Ledger and p-2 Harbor. The count must be 0 to 3, since it indexes
// the names directly.
nlohmann::json seed(int products) {
  auto s =
      testing::Seed()
          .version("2.3.1", 1)
          .user("tok", "u1", "ann", {{"email", ""}, {"display_name", "Ann"}, {"is_admin", false}, {"status", "active"}})
          .noProducts();
  const char* names[] = {"Ledger", "Harbor", "Quay"};
  for (int i = 0; i < products; ++i) s.product("p-" + std::to_string(i + 1), names[i]);
  return s;
}

// The server is null until start() runs, so a test calls start() before it uses server->url().
class InitTest : public ::testing::Test {
 protected:
  // May be called again within a test: the new server takes the place of the old one, the
  // variables point to it, and folders that already exist are no error.
  void start(int products) {
    server = std::make_unique<FakeServer>(seed(products));
    server->start();
    // The address carries the API path and a trailing slash on purpose: the tests expect init to
    // store and print the bare server URL.
    box.inv.env["TREVOK_SERVER"] = server->url() + "/api/v1/";
    box.inv.env["TREVOK_TOKEN"] = "tok";
    // An empty .git folder is enough to mark the repository root. The working directory lies two
    // levels below it, so init has to search upwards to find where its file belongs.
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
  // Compared byte for byte: two-space indent, the product's id rather than its name, and a final
  // newline.
  EXPECT_EQ(testutil::readFile(repo(".trevok.json")),
            "{\n  \"server\": \"" + server->url() + "\",\n  \"product\": \"p-1\"\n}\n");
  EXPECT_EQ(testutil::mode(repo(".trevok.json")), 0644u);
  EXPECT_EQ(r.out, "File:     " + repo(".trevok.json") + "\nServer:   " + server->url() + "\nProduct:  Ledger (p-1)\n");

  // A second plain run must not touch the existing file; --force is what lets it through.
  Result again = run({"init"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "trevok: " + repo(".trevok.json") + " already exists (use --force to overwrite)\n");
  EXPECT_EQ(run({"init", "--force", "--product", "p-1"}).code, 0);
}

// After `trevok login --server URL` alone, init writes the server the login stored, when it
// is the only one and no token from TREVOK_TOKEN could go to it; otherwise it says what to pass.
TEST_F(InitTest, WithoutAServerTakesTheOneTheLoginStored) {
  start(1);
  box.inv.env.erase("TREVOK_SERVER");
  box.inv.env.erase("TREVOK_TOKEN");
  const std::string passServer = "trevok: no server configured: pass --server or set TREVOK_SERVER\n";
  // Neither the environment nor a stored login names a server yet.
  EXPECT_EQ(run({"init"}).err, passServer);
  box.inv.stdinData = "tok\n";
  ASSERT_EQ(run({"login", "--server", server->url()}).code, 0);
  // A login is stored by now, but with a token in the environment the answer must be the same as
  // with no login at all.
  box.inv.env["TREVOK_TOKEN"] = "tok";
  EXPECT_EQ(run({"init"}).err, passServer);
  box.inv.env.erase("TREVOK_TOKEN");

  Result r = run({"init"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "Using the server you logged in to: " + server->url() + "\nUsing the only product available: Ledger\n");
  EXPECT_EQ(testutil::readFile(repo(".trevok.json")),
            "{\n  \"server\": \"" + server->url() + "\",\n  \"product\": \"p-1\"\n}\n");

  // With two stored logins there is no single server to take, so init has to list both.
  FakeServer second(seed(1));
  second.start();
  ASSERT_EQ(run({"login", "--server", second.url()}).code, 0);
  // The file from the run above names a server and would block a plain init.
  std::filesystem::remove(repo(".trevok.json"));
  r = run({"init"});
  EXPECT_EQ(r.code, 1);
  // Which of the two URLs sorts first is not fixed, so min and max rebuild the sorted list that
  // the message prints.
  EXPECT_EQ(r.err, "trevok: no server configured: pass --server with one of the servers you logged in to: " +
                       std::min(server->url(), second.url()) + ", " + std::max(server->url(), second.url()) + "\n");
}

TEST_F(InitTest, ProductChoice) {
  start(3);
  // Standard input is not a terminal here, so init cannot ask: it puts the numbered choices into
  // the error and writes no file.
  Result piped = run({"init"});
  EXPECT_EQ(piped.code, 1);
  EXPECT_EQ(piped.err,
            "trevok: several products are available; choose one with --product:\n"
            "  1) Ledger  (p-1)\n  2) Harbor  (p-2)\n  3) Quay  (p-3)\n");
  EXPECT_FALSE(testutil::exists(repo(".trevok.json")));

  box.inv.stdinIsTTY = true;
  // The blanks around the number must be trimmed: " 2 " selects the second entry, p-2.
  box.inv.stdinData = " 2 \n";
  Result chosen = run({"init", "-o", "json"});
  ASSERT_EQ(chosen.code, 0) << chosen.err;
  // The list and the prompt go to standard error, which leaves standard output as pure JSON for
  // the parse below.
  EXPECT_EQ(chosen.err,
            "Products:\n  1) Ledger  (p-1)\n  2) Harbor  (p-2)\n  3) Quay  (p-3)\nSelect a product [1-3]: ");
  auto v = nlohmann::json::parse(chosen.out);
  EXPECT_EQ(v["product"]["id"], "p-2");
  EXPECT_EQ(v["file"], repo(".trevok.json"));

  // Still at a terminal: 4 lies above the range 1-3, "two" is no number, and the empty input ends
  // before an answer. The prompt is printed ahead of the message, hence the substring match.
  for (auto [input, message] : std::vector<std::pair<std::string, std::string>>{
           {"4\n", "invalid selection \"4\""}, {"two\n", "invalid selection \"two\""}, {"", "no product selected"}}) {
    std::filesystem::remove(repo(".trevok.json"));  // else its product is the one configured
    box.inv.stdinData = input;
    Result bad = run({"init"});
    EXPECT_EQ(bad.code, 1) << input;
    EXPECT_THAT(bad.err, HasSubstr("trevok: " + message + "\n"));
    EXPECT_FALSE(testutil::exists(repo(".trevok.json")));
  }

  // An unknown product id has an exit code of its own, 3, unlike the 1 of a bad selection.
  Result missing = run({"init", "--force", "--product", "nope"});
  EXPECT_EQ(missing.code, 3);
  EXPECT_THAT(missing.err, StartsWith("trevok: product nope: "));
}

TEST_F(InitTest, NoProductsAndDirFlag) {
  start(0);
  Result r = run({"init"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: you are not a member of any product on this server\n");
  // The server without products is replaced by one with a single product, so the rest of the test
  // needs no --product.
  start(1);
  std::filesystem::create_directories(box.dir / "elsewhere");
  // The working directory is now above the repository. The relative --dir is taken from there, and
  // the file lands in that folder itself although it has no .git.
  box.inv.cwd = box.dir.path();
  ASSERT_EQ(run({"init", "--dir", "elsewhere"}).code, 0);
  EXPECT_TRUE(testutil::exists(box.dir / "elsewhere/.trevok.json"));
}

TEST_F(InitTest, AgentsSetUpTwiceKeepsEverything) {
  start(1);
  // The keys are out of alphabetical order on purpose. The result below has mcpServers ahead of
  // zeta, yet the other server's entry keeps its own order, B before A.
  testutil::writeFile(repo(".mcp.json"),
                      R"({"zeta": 1, "mcpServers": {"other": {"command": "x", "env": {"B": "1", "A": "2"}}}})");
  Result first = run({"init", "--agents"});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("MCP:      " + repo(".mcp.json") + " (updated)\nGuide:    " + repo("AGENTS.md") +
                                   " (created)\n"));
  EXPECT_EQ(
      testutil::readFile(repo(".mcp.json")),
      "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\",\n      \"env\": {\n        \"B\": \"1\",\n"
      "        \"A\": \"2\"\n      }\n    },\n    \"trevok\": {\n      \"command\": \"trevok\",\n      \"args\": [\n"
      "        \"mcp\",\n        \"--read-only\"\n      ]\n    }\n  },\n  \"zeta\": 1\n}\n");
  EXPECT_EQ(testutil::readFile(repo("AGENTS.md")), std::string(agentGuideMarker) + "\n" + agentGuide);

  // Unlike plain init, a repeat with --agents succeeds without --force: it reports all three files
  // as kept, and leaves the server out of the report.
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
  // Without --force an existing trevok entry stays, even with a different command.
  ASSERT_EQ(run({"init", "--agents"}).code, 0);
  EXPECT_THAT(testutil::readFile(repo(".mcp.json")), HasSubstr("\"command\": \"old\""));
  ASSERT_EQ(run({"init", "--agents", "--force"}).code, 0);
  std::string mcp = testutil::readFile(repo(".mcp.json"));
  EXPECT_THAT(mcp, HasSubstr("\"other\": {\n      \"command\": \"x\"\n    }"));
  EXPECT_THAT(mcp, Not(HasSubstr("old")));

  // This parses as JSON but is an array, not an object. It is reported like a syntax error, and
  // --force does not get past it.
  testutil::writeFile(repo(".mcp.json"), "[1, 2]");
  Result bad = run({"init", "--agents", "--force"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_THAT(bad.err, StartsWith("trevok: " + repo(".mcp.json") + " is not valid JSON: "));
}

TEST_F(InitTest, GuideGoesIntoClaudeMdWhenItExistsWithALineBreakAdded) {
  start(1);
  // The last line has no line break. The expected text gains two: one ends that line, the other
  // makes the blank line before the marker.
  testutil::writeFile(repo("CLAUDE.md"), "# Notes\nlast line");
  ASSERT_EQ(run({"init", "--agents"}).code, 0);
  EXPECT_EQ(testutil::readFile(repo("CLAUDE.md")),
            "# Notes\nlast line\n\n" + std::string(agentGuideMarker) + "\n" + agentGuide);
  EXPECT_FALSE(testutil::exists(repo("AGENTS.md")));
}

TEST_F(InitTest, RepositoryLinksLeadingOutsideAreRefused) {
  start(1);
  std::string outside = box.dir / "elsewhere";
  std::filesystem::create_directories(outside);
  // Each case puts one link in the repository under a name that init writes. The AGENTS.md link
  // dangles: its target does not exist, and must not be created through it.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string file, link;  // file in the repository and the link it holds
    std::string target;      // where the link leads
  } cases[] = {
      {"guide into a dotfile", {"init", "--agents"}, "CLAUDE.md", "../elsewhere/.bashrc", outside + "/.bashrc"},
      {"new guide file", {"init", "--agents"}, "AGENTS.md", outside + "/AGENTS.md", outside + "/AGENTS.md"},
      {"mcp config", {"init", "--agents"}, ".mcp.json", "../elsewhere/mcp.json", outside + "/mcp.json"},
      {"mcp config through a linked directory",
       {"init", "--agents"},
       ".mcp.json",
       "docs/mcp.json",
       outside + "/mcp.json"},
      {"repository file", {"init", "--force"}, ".trevok.json", "../elsewhere/trevok.json", outside + "/trevok.json"},
  };
  // Makes docs/mcp.json look like a path inside the repository although it resolves to
  // elsewhere/mcp.json, so checking the link's text alone would not catch it.
  std::filesystem::create_directory_symlink("../elsewhere", repo("docs"));
  for (const auto& c : cases) {
    // Removes the links of the previous case, not their targets; otherwise the writeFile for
    // .trevok.json below could go through an old link.
    for (const char* f : {".trevok.json", ".mcp.json", "CLAUDE.md", "AGENTS.md"}) std::filesystem::remove(repo(f));
    testutil::writeFile(outside + "/.bashrc", "alias ll='ls -l'\n");
    testutil::writeFile(outside + "/mcp.json", "{\"mcpServers\": {}}");
    testutil::writeFile(outside + "/trevok.json", "{}");
    std::filesystem::remove(outside + "/AGENTS.md");
    // The agent cases get a regular repository file, so the link is what stops them. In the last
    // case the link itself needs that name, and creating it would fail if a file were there.
    if (c.file != ".trevok.json") testutil::writeFile(repo(".trevok.json"), "{\"product\": \"p-1\"}\n");
    std::filesystem::create_symlink(c.link, repo(c.file));

    Result r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_EQ(r.err, "trevok: refusing to write " + repo(c.file) + ": it links to " + c.target +
                         ", outside the repository " + (box.dir / "repo") + "\n")
        << c.name;
    // All the outside files are checked in each case, not just the one its link leads to.
    EXPECT_EQ(testutil::readFile(outside + "/.bashrc"), "alias ll='ls -l'\n") << c.name;
    EXPECT_EQ(testutil::readFile(outside + "/mcp.json"), "{\"mcpServers\": {}}") << c.name;
    EXPECT_EQ(testutil::readFile(outside + "/trevok.json"), "{}") << c.name;
    EXPECT_FALSE(testutil::exists(outside + "/AGENTS.md")) << c.name;
  }
}

TEST_F(InitTest, LinksInsideTheRepositoryAreWrittenThroughOnce) {
  start(1);
  testutil::writeFile(repo("AGENTS.md"), "# Agents\n");
  ::chmod(repo("AGENTS.md").c_str(), 0600);
  testutil::writeFile(repo("config/mcp.json"), "{\"mcpServers\": {\"other\": {\"command\": \"x\"}}}\n");
  testutil::writeFile(repo("config/trevok.json"), "{}\n");
  // Both guide names now lead to one file, so a guide added under each name would show up twice in
  // it.
  std::filesystem::create_symlink("AGENTS.md", repo("CLAUDE.md"));
  std::filesystem::create_symlink("config/mcp.json", repo(".mcp.json"));
  std::filesystem::create_symlink("config/trevok.json", repo(".trevok.json"));

  // The first round appends the guide; the second finds it there and keeps it, even with --force.
  for (int i = 0; i < 2; ++i) {
    Result r = run({"init", "--agents", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Guide:    " + repo("CLAUDE.md") + (i == 0 ? " (appended)" : " (kept)")));
  }
  // Renaming a new file over the link's own path would replace the link, so the write has to land
  // on the file it leads to.
  for (const char* link : {"CLAUDE.md", ".mcp.json", ".trevok.json"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(repo(link))) << link;
  }
  EXPECT_EQ(testutil::readFile(repo("AGENTS.md")), "# Agents\n\n" + std::string(agentGuideMarker) + "\n" + agentGuide);
  // The rewritten file keeps the permissions it had before, not the 0644 of a new one.
  EXPECT_EQ(testutil::mode(repo("AGENTS.md")), 0600u);
  EXPECT_THAT(testutil::readFile(repo("config/mcp.json")), HasSubstr("\"other\""));
  EXPECT_THAT(testutil::readFile(repo("config/mcp.json")), HasSubstr("\"trevok\""));
  EXPECT_THAT(testutil::readFile(repo("config/trevok.json")), HasSubstr("\"product\": \"p-1\""));
}

// Writes beyond `bytes` fail with "File too large" while it lives, as on a full disk.
class FileSizeLimit {
 public:
  // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with EFBIG instead, so the signal is dealt with before the limit is lowered.
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    // Lowers the soft limit alone: an unprivileged process could not raise the hard limit again,
    // and the destructor could then not restore the old state.
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  // Undoes the steps in reverse, so the signal stays ignored until the old limit is back.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST_F(InitTest, AFailedWriteLeavesEveryFileAsItWas) {
  start(1);
  const std::string mcp = "{\"mcpServers\": {\"other\": {\"command\": \"x\", \"env\": {\"KEY\": \"k\"}}}}\n";
  // Already holds a trevok entry, so the MCP config needs no write and the guide is the first one
  // to fail.
  const std::string withUs = "{\"mcpServers\": {\"trevok\": {}}}\n";
  const std::string notes = "# Notes\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string mcpBefore;  // "" = none
    std::string failing;    // the file whose write fails
  } cases[] = {
      {"mcp config", {"init", "--agents"}, mcp, ".mcp.json"},
      {"guide", {"init", "--agents"}, withUs, "CLAUDE.md"},
      {"repository file", {"init", "--force"}, "", ".trevok.json"},
  };
  for (const auto& c : cases) {
    // Starts each case from a fresh repository. This also deletes the working directory that
    // start() chose, so it is set again below.
    std::filesystem::remove_all(box.dir / "repo");
    std::filesystem::create_directories(repo(".git"));
    testutil::writeFile(repo(".trevok.json"), "{\"product\": \"p-1\"}\n");
    testutil::writeFile(repo("CLAUDE.md"), notes);
    if (!c.mcpBefore.empty()) testutil::writeFile(repo(".mcp.json"), c.mcpBefore);
    box.inv.cwd = box.dir / "repo";
    Result r;
    {
      // 16 bytes is less than any of the files init would write here. The limit holds for the
      // whole process, so the block ends it before the checks run.
      FileSizeLimit full(16);
      r = run(c.args);
    }
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_THAT(r.err, StartsWith("trevok: write " + repo(c.failing) + ": write ")) << c.name;
    EXPECT_THAT(r.err, HasSubstr("File too large")) << c.name;
    EXPECT_EQ(testutil::readFile(repo(".trevok.json")), "{\"product\": \"p-1\"}\n") << c.name;
    EXPECT_EQ(testutil::readFile(repo("CLAUDE.md")), notes) << c.name;
    if (!c.mcpBefore.empty()) {
      EXPECT_EQ(testutil::readFile(repo(".mcp.json")), c.mcpBefore) << c.name;
    }
    int entries = 0;
    // Adds 1 for each name other than .git. Expected are .trevok.json and CLAUDE.md, plus
    // .mcp.json where the case has one: 2 or 3.
    for (auto& e : std::filesystem::directory_iterator(box.dir / "repo")) entries += e.path().filename() != ".git";
    EXPECT_EQ(entries, c.mcpBefore.empty() ? 2 : 3) << c.name << ": a temporary file stayed behind";
  }
}

TEST_F(InitTest, ABrokenMcpConfigIsNamedButNotQuoted) {
  start(1);
  testutil::writeFile(repo(".trevok.json"), "{\"product\": \"p-1\"}\n");
  // Cut off inside a string value. The parser notices at the end of the text, one column past the
  // last character, hence size() + 1 below.
  std::string cut = "{\"mcpServers\": {\"db\": {\"env\": {\"PASSWORD\": \"SECRET";  // other tools keep keys here
  testutil::writeFile(repo(".mcp.json"), cut);
  Result r = run({"init", "--agents"});
  EXPECT_EQ(r.code, 2);
  // The exact match matters: the JSON library's own message goes on to quote the text it last
  // read, which here would print the secret.
  EXPECT_EQ(r.err, "trevok: " + repo(".mcp.json") + " is not valid JSON: parse error at line 1, column " +
                       std::to_string(cut.size() + 1) +
                       ": syntax error while parsing value - invalid string: missing closing quote\n");
  EXPECT_EQ(testutil::readFile(repo(".mcp.json")), cut);
}

// The guide is plain text, so -o json must not wrap it. No server is started or configured, so the
// command has to work without one.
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
