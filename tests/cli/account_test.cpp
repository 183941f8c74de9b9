/*
 * Runs login, logout, whoami, version and the raw api command against a fake HTTP server and
 * checks exit codes, both output streams, the requests that arrived and the user file left behind.
 * Each test starts with a fresh server and sandbox from the fixture. It then sets environment and
 * stdin on the sandbox, where they stay in force for later runs of the same test, and calls run.
 * Where two processes have to overlap, startTrevok launches the built binary and finish collects
 * it into the same Result type. The tokens in seed() decide which identity a run gets.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/buildinfo.h"
#include "config/config.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "seed_builder.h"
#include "testpaths.h"

namespace trevok::cli {
namespace {

using fake::FakeServer;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Result;
using testing::Sandbox;
using ::testing::StartsWith;

// Has to stay the id of Ledger in seed(): whoami looks it up there, and {product} in an api path
// turns into it.
const char* kProduct = "p-1";

// Taken from the build instead of written out, so the expected texts hold for whatever version is
// compiled in.
std::string buildinfo() { return trevok::buildinfo::String(); }

// The built binary running in the background, for what only separate processes show.
struct Child {
  // The pipe ends belong to whoever holds the Child until finish closes them and reaps the
  // process. The fields keep their old numbers afterwards, so finish a Child once.
  pid_t pid = -1;
  int out = -1, err = -1;
};

// Starts the binary with its three standard streams on pipes and returns without waiting for it to
// end. The map is the child's whole environment; nothing is inherited from the test process. The
// input is written before any output is read, so it should be short.
Child startTrevok(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                  const std::string& input) {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // Actions run in the order they were added, so the copies on 0, 1 and 2 exist before the
  // originals are closed. Without the closes the child would hold the write end of its own stdin
  // and would not see it end.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<std::string> argv{TREVOK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  // The pointers lead into the strings of argv and envs, so both vectors must be complete by now:
  // growing one later could move its strings. posix_spawn finds the end of each list by the null
  // pointer added below.
  for (auto& a : argv) cargv.push_back(a.data());
  for (auto& e : envs) cenv.push_back(e.data());
  cargv.push_back(nullptr);
  cenv.push_back(nullptr);
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, TREVOK_BINARY, &fa, nullptr, cargv.data(), cenv.data()), 0);
  // The child has its own copies by now. The parent must drop its write ends of out and err, or
  // finish would wait for an end of file that cannot come.
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Writing and closing here gives the child its end of input. It also keeps this write end from
  // being inherited by the next child started, which would hold the first one's stdin open.
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  c.out = out[0];
  c.err = err[0];
  return c;
}

// Reads both pipes side by side until each has ended, then collects the exit status. Draining one
// before the other could hang: a child blocked on a full stderr pipe would not get to close
// stdout.
Result finish(const Child& c) {
  Result r;
  pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  // Counts the pipes still open; a failing poll ends the loop as well, with whatever was read so
  // far.
  for (int open = 2; open > 0 && ::poll(fds, 2, -1) >= 0;) {
    for (auto& f : fds) {
      // A pipe whose writer has gone and that holds no more data may report POLLHUP without
      // POLLIN, so both lead to a read, which then returns 0.
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = ::read(f.fd, buf, sizeof buf);
      // End of file and a read error are treated alike: this stream is done.
      if (n <= 0) {
        ::close(f.fd);
        // poll skips negative descriptors, so the closed slot can stay in the array while the
        // other pipe is read on.
        f.fd = -1;
        --open;
        continue;
      }
      (f.fd == c.out ? r.out : r.err).append(buf, static_cast<size_t>(n));
    }
  }
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  // A child ended by a signal gets the shell's form of exit code: signal 9 gives 137, which cannot
  // be mistaken for a code the tests expect.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The three users differ in their token record, which drives the restriction lines of whoami: ann
// has none, so no lines appear; ci has an empty product list, shown as "none"; al has no product
// list at all, shown as "all".
nlohmann::json seed() {
  const nlohmann::json blank = {{"description", ""}, {"estimation_mode", ""}, {"workflow_mode", ""}};
  return testing::Seed()
      .version("2.3.1", 1)
      .user("tok-ann", "u1", "ann",
            {{"email", "ann@x.example"}, {"display_name", "Ann Okafor"}, {"is_admin", true}, {"status", "active"}})
      .user("tok-ci", "u2", "ci",
            {{"email", ""},
             {"display_name", "CI"},
             {"is_admin", false},
             {"status", "active"},
             {"token", {{"scopes", {"read", "write"}}, {"role_cap", ""}, {"products", nlohmann::json::array()}}}})
      .user("tok-all", "u3", "al",
            {{"email", ""},
             {"display_name", "Al"},
             {"is_admin", false},
             {"status", "active"},
             {"token", {{"scopes", nlohmann::json::array()}, {"role_cap", "developer"}}}})
      .product("p-1", "Ledger", blank)
      .product("p-2", "Harbor", blank);
}

// Gives each test its own server, so scripted answers and the request log do not leak from one
// test to the next.
class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<FakeServer>(seed());
    server->start();
    // The default target of each run. A test that wants another source for the server erases this
    // variable or passes --server, which wins over it.
    box.inv.env["TREVOK_SERVER"] = server->url();
  }
  Result run(const std::vector<std::string>& args) { return box.run(args); }
  // Reads the file anew on each call, so it shows what the latest run left on disk.
  config::User user() { return config::LoadUser(box.dir / "userconfig/config.json"); }

  std::unique_ptr<FakeServer> server;
  Sandbox box;
};

TEST_F(AccountTest, LoginReadsFirstLineStoresTokenAndReports) {
  // The blanks around the token and the whole second line must be dropped: the request below
  // carries exactly "Bearer tok-ann".
  box.inv.stdinData = "  tok-ann  \nsecond line\n";
  Result r = run({"login"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string file = box.dir / "userconfig/config.json";
  EXPECT_EQ(r.out, "Server:       " + server->url() + "\nUser:         ann\nCredentials:  " + file + "\n");
  EXPECT_EQ(user().Token(server->url()), "tok-ann");
  EXPECT_EQ(user().servers.begin()->second.username, "ann");
  // The file holds tokens in plain text, so nobody but its owner may read or write it.
  EXPECT_EQ(testutil::mode(file), 0600u);
  EXPECT_THAT(server->lines(), ElementsAre("GET /api/v1/user/me"));
  EXPECT_EQ(server->requests()[0].headers["authorization"], "Bearer tok-ann");

  box.inv.stdinData = "tok-ann";  // a last line without a line break
  // No seeded user has the token "other", so the name ann in the report shows that login checked
  // the token from stdin and not the variable. The warning goes to stderr, which leaves stdout as
  // pure JSON.
  box.inv.env["TREVOK_TOKEN"] = "other";
  r = run({"login", "-o", "json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "warning: TREVOK_TOKEN is set and takes precedence over the stored token\n");
  EXPECT_EQ(r.out, "{\n  \"server\": \"" + server->url() + "\",\n  \"username\": \"ann\",\n  \"credentials_file\": \"" +
                       file + "\"\n}\n");
}

TEST_F(AccountTest, ConcurrentLoginsToTwoServersKeepBothTokens) {
  FakeServer second(seed());
  second.start();
  // Both answers come late, so both runs have read the user file before either saves it.
  const std::string me = R"({"data": {"id": "u1", "username": "ann", "email": "", "display_name": "Ann",
                                      "is_admin": false, "status": "active"}})";
  // The scripted answers replace the lookup by token, so tok-a and tok-b are accepted although
  // seed() knows neither.
  server->script("GET", "/user/me", {200, {}, me, 1000});
  second.script("GET", "/user/me", {200, {}, me, 1000});
  // Both children share one configuration directory, the same one user() reads; that shared file
  // is what they compete for.
  std::map<std::string, std::string> env{{"TREVOK_CONFIG_DIR", box.dir / "userconfig"},
                                         {"HOME", box.dir.path()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"TREVOK_NO_UPDATE_CHECK", "1"}};
  // Both must be running before either is finished; waiting for the first one here would put the
  // two saves one after the other and test nothing.
  Child a = startTrevok({"login", "--server", server->url()}, env, "tok-a\n");
  Child b = startTrevok({"login", "--server", second.url()}, env, "tok-b\n");
  Result ra = finish(a), rb = finish(b);
  ASSERT_EQ(ra.code, 0) << ra.err;
  ASSERT_EQ(rb.code, 0) << rb.err;
  EXPECT_EQ(user().Token(server->url()), "tok-a");
  EXPECT_EQ(user().Token(second.url()), "tok-b");

  // Logout changes the file as it stands, not as it was read: the other token stays (the
  // late answer scripted above still holds for the first server).
  a = startTrevok({"login", "--server", server->url()}, env, "tok-a2\n");
  // Logout asks no server, so it can change the file while the login is still waiting for its
  // answer. If that login then saved the contents it had read at its start, tok-b would come back.
  b = startTrevok({"logout", "--server", second.url()}, env, "");
  ra = finish(a);
  rb = finish(b);
  ASSERT_EQ(ra.code, 0) << ra.err;
  ASSERT_EQ(rb.code, 0) << rb.err;
  EXPECT_EQ(user().Token(server->url()), "tok-a2");
  // An empty string is how a server without a stored token reads.
  EXPECT_EQ(user().Token(second.url()), "");
}

TEST_F(AccountTest, ADamagedUserFileIsNamedButItsTokensAreNotPrinted) {
  std::string file = box.dir / "userconfig/config.json";
  // The text breaks off inside the token, so a parser message that quotes what it read last, as
  // the JSON library's does, would reveal part of it.
  std::string cut = "{\"servers\": {\"" + server->url() + "\": {\"token\": \"SECRET-tok";
  testutil::writeFile(file, cut);
  // Even version and logout, which need no token to do their work, read the user file and must
  // report the damage in the same way.
  for (const auto& args : std::vector<std::vector<std::string>>{{"version"}, {"whoami", "-o", "json"}, {"logout"}}) {
    Result r = run(args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("SECRET"))) << args[0];
    // The error lies just past the last byte: a cut text of 60 bytes is reported at column 61. The
    // message must stop before the library's quotation of the input.
    EXPECT_THAT(r.out + r.err, HasSubstr(file + ": parse error at line 1, column " + std::to_string(cut.size() + 1) +
                                         ": syntax error while parsing value - invalid string: missing closing quote"))
        << args[0];
  }
}

// Missing input and a blank line are told apart by their messages. Mistakes found locally exit
// with 1, a refusal by the server with 2.
TEST_F(AccountTest, LoginRefusals) {
  struct Case {
    std::string stdinData;
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {"", {"login"}, 1, "trevok: read token from stdin: no input\n"},
      {"   \n", {"login"}, 1, "trevok: empty token\n"},
      {"x", {"login", "extra"}, 1, "trevok: login takes no arguments; the token is read from stdin\n"},
      {"bad-token\n", {"login"}, 2, "trevok: the server rejected the token (invalid, expired or revoked)\n"},
  };
  for (const auto& c : cases) {
    box.inv.stdinData = c.stdinData;
    Result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Even the token that reached the server left no file: a token is stored after it has been
  // accepted, not before.
  EXPECT_FALSE(testutil::exists(box.dir / "userconfig/config.json"));
  box.inv.env.erase("TREVOK_SERVER");
  Result none = run({"login"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "trevok: no server configured: pass --server, set TREVOK_SERVER, or add it to .trevok.json\n");
}

TEST_F(AccountTest, LoginOnAConsoleAsksWithoutEcho) {
  // Switches login from the piped stdin text to the readSecret callback, which supplies the token
  // here.
  box.inv.stdinIsTTY = true;
  box.inv.readSecret = [] { return std::string("tok-ann"); };
  Result r = run({"login"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Link and prompt go to stderr, so stdout carries the report alone. The line break after the
  // prompt is needed because input without echo does not move the cursor to a new line.
  EXPECT_EQ(r.err, "Create a token at " + server->url() + "/user/tokens\nPersonal access token: \n");
  EXPECT_THAT(r.out, Not(HasSubstr("tok-ann")));
}

TEST_F(AccountTest, LogoutTwice) {
  box.inv.stdinData = "tok-ann\n";
  ASSERT_EQ(run({"login"}).code, 0);
  // Drops the request made by login, so that the empty log checked below proves that neither
  // logout contacts the server.
  server->clearLog();
  std::string url = server->url();
  Result first = run({"logout"});
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "Removed the stored token for " + url +
                           ".\nThe token itself stays valid until you revoke it at " + url + "/user/tokens\n");
  EXPECT_EQ(user().Token(url), "");
  Result second = run({"logout"});
  // Logging out with nothing stored is a success with a note, so scripts can repeat it.
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(second.err, "no stored token for " + url + "\n");
  EXPECT_TRUE(server->lines().empty());
  EXPECT_EQ(run({"logout", "x"}).err, "trevok: logout takes no arguments\n");
}

TEST_F(AccountTest, WhoamiFieldsAndSources) {
  box.inv.env["TREVOK_TOKEN"] = "tok-ann";
  box.inv.env["TREVOK_PRODUCT"] = kProduct;
  Result r = run({"whoami"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "User:           ann\nDisplay name:   Ann Okafor\nAdministrator:  yes\nServer:         " + server->url() +
                "  [TREVOK_SERVER]\nProduct:        Ledger (p-1)  [TREVOK_PRODUCT]\nToken from:     TREVOK_TOKEN\n");
  // The user and the product are fetched over one connection: the client keeps it open between
  // requests.
  EXPECT_THAT(server->lines(), ElementsAre("GET /api/v1/user/me", "GET /api/v1/products/p-1"));
  EXPECT_EQ(server->connections(), 1);

  // The flag outranks TREVOK_PRODUCT, still set from above. A product that cannot be found is part
  // of the answer and not a failure: exit code 0, with null in JSON and a remark in the table.
  Result json = run({"whoami", "-o", "json", "--product", "nope"});
  ASSERT_EQ(json.code, 0) << json.err;
  auto v = nlohmann::json::parse(json.out);
  EXPECT_EQ(v["user"]["username"], "ann");
  EXPECT_TRUE(v["product"].is_null());
  EXPECT_EQ(v["product_from"], "--product");
  EXPECT_EQ(v["token_from"], "TREVOK_TOKEN");
  EXPECT_THAT(run({"whoami", "--product", "nope"}).out,
              HasSubstr("Product:        nope \u2014 not found or no access  [--product]\n"));
}

TEST_F(AccountTest, WhoamiTokenRestrictionLines) {
  box.inv.env["TREVOK_TOKEN"] = "tok-ci";
  Result r = run({"whoami", "-o", "md"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("## Identity\n\n- **User:** ci\n"));
  EXPECT_THAT(r.out, HasSubstr("- **Product:** -\n"));
  // An empty role cap and an empty product list both read "none", but for products that means
  // access to none of them.
  EXPECT_THAT(r.out,
              HasSubstr("- **Token scopes:** read write\n- **Token role cap:** none\n- **Token products:** none\n"));
  box.inv.env["TREVOK_TOKEN"] = "tok-all";
  r = run({"whoami"});
  // This token record has no product list at all, which means no restriction and reads "all". The
  // empty scope list still reads "none".
  EXPECT_THAT(r.out, HasSubstr("Token scopes:    none\nToken role cap:  developer\nToken products:  all\n"));
  box.inv.env["TREVOK_TOKEN"] = "tok-ann";
  EXPECT_THAT(run({"whoami"}).out, Not(HasSubstr("Token scopes")));
}

TEST_F(AccountTest, WhoamiWithoutTokenOrServer) {
  Result r = run({"whoami"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: not logged in to " + server->url() + ": run `trevok login` or set TREVOK_TOKEN\n");
  // A server given with its API path is cut back to the bare address, so the message names the
  // same server as above.
  r = run({"whoami", "--server", server->url() + "/api/v1/"});
  EXPECT_EQ(r.err, "trevok: not logged in to " + server->url() + ": run `trevok login` or set TREVOK_TOKEN\n");
  box.inv.env.erase("TREVOK_SERVER");
  r = run({"whoami"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: no server configured: pass --server, set TREVOK_SERVER, or run `trevok init`\n");
  EXPECT_TRUE(server->lines().empty());
}

// A refused token's hint names the step that helps: a new login for a stored token, but
// for one from TREVOK_TOKEN replacing it, since the variable outranks any stored token.
TEST_F(AccountTest, RefusedTokenHintFitsWhereTheTokenCameFrom) {
  // Written straight to the file, since a login with this token would be refused. The server knows
  // neither "stale" nor "revoked" and answers both with 401.
  config::User stored;
  stored.SetToken(server->url(), "stale", "ann");
  config::SaveUser(box.dir / "userconfig/config.json", stored);
  struct Case {
    std::string envToken, hint;
  } cases[] = {
      {"", "(the token is missing, invalid, expired or revoked: run `trevok login`)"},
      {"revoked",
       "(the server refused the token in TREVOK_TOKEN as invalid, expired or revoked: set TREVOK_TOKEN to a valid "
       "token, or unset it and run `trevok login`)"},
  };
  for (const auto& c : cases) {
    // The first case relies on an empty variable counting as unset, so that the stored token is
    // used.
    box.inv.env["TREVOK_TOKEN"] = c.envToken;
    Result r = run({"whoami"});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, EndsWith("HTTP 401)\n" + c.hint + "\n")) << c.envToken;
  }
}

TEST_F(AccountTest, PlainHTTPToARemoteHostIsRefusedUnlessAllowed) {
  // 0.0.0.0 is no loopback address to the plain-HTTP rule, yet needs no resolver and, on
  // Linux, reaches this machine: here the fake server.
  std::string remote = "http://0.0.0.0:" + std::to_string(server->port());
  box.inv.env["TREVOK_TOKEN"] = "t";
  Result r = run({"whoami", "--server", remote});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, StartsWith("trevok: refusing to send credentials over plain HTTP to a non-local server"));
  EXPECT_THAT(r.err, HasSubstr(": pass --allow-http or set TREVOK_ALLOW_HTTP=1\n"));
  // The refusal must come before anything is sent, or the token would already have crossed the
  // network.
  EXPECT_TRUE(server->lines().empty());
  r = run({"version", "--server", remote, "--allow-http"});
  EXPECT_EQ(r.code, 0) << r.err;  // the client was built and asked the server
  EXPECT_THAT(r.out, HasSubstr("Server:  2.3.1 (API level 1) at " + remote + "\n"));
  EXPECT_THAT(server->lines(), ElementsAre("GET /api/v1/version"));
}

TEST_F(AccountTest, TokenDestinationWarningOncePerInvocation) {
  testutil::writeFile(box.dir / ".trevok.json", "{\"server\": \"" + server->url() + "\"}");
  box.inv.env.erase("TREVOK_SERVER");
  box.inv.env["TREVOK_TOKEN"] = "tok-ann";
  Result r = run({"whoami"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Comparing the whole of stderr, not a part of it, is what proves that the warning appears once.
  EXPECT_EQ(r.err, "trevok: warning: sending the token from TREVOK_TOKEN to " + server->url() +
                       ", the server named in " + (box.dir / ".trevok.json") +
                       ". Set TREVOK_SERVER as well, so that a changed file cannot redirect the token.\n");
  // The token still comes from the variable, but the user has named the server on the command
  // line, so a project file no longer decides where it goes.
  EXPECT_EQ(run({"whoami", "--server", server->url()}).err, "");
}

TEST_F(AccountTest, TheWarningLeavesOutTheUserInformationOfTheServer) {
  const std::string withUser = "http://ann:secret@" + server->url().substr(std::string("http://").size());
  testutil::writeFile(box.dir / ".trevok.json", "{\"server\": \"" + withUser + "\"}");
  box.inv.env.erase("TREVOK_SERVER");
  box.inv.env["TREVOK_TOKEN"] = "tok-ann";
  Result r = run({"whoami"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, StartsWith("trevok: warning: sending the token from TREVOK_TOKEN to " + server->url() + ", "));
}

TEST_F(AccountTest, VersionWithAndWithoutServer) {
  box.inv.env.erase("TREVOK_SERVER");
  // With no server configured, version reports the client alone: there is no "server" key, no
  // request and no error.
  Result local = run({"version", "-o", "json"});
  EXPECT_EQ(local.code, 0);
  EXPECT_EQ(local.out, "{\n  \"client\": {\n    \"version\": \"" + buildinfo() + "\",\n    \"api_level\": 1\n  }\n}\n");
  EXPECT_TRUE(server->lines().empty());

  Result remote = run({"version", "--server", server->url()});
  ASSERT_EQ(remote.code, 0) << remote.err;
  EXPECT_EQ(remote.out,
            "Client:  " + buildinfo() + " (API level 1)\nServer:  2.3.1 (API level 1) at " + server->url() + "\n");
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].headers.count("authorization"), 0u);

  // Level 0 is below the 1 this client needs. That gives a warning and compatible false, but exit
  // code 0, because version itself has done its job.
  server->script("GET", "/version", {200, {}, R"({"data":{"version":"0.9","api_level":0}})"});
  Result old = run({"version", "--server", server->url(), "-o", "json"});
  EXPECT_EQ(old.code, 0);
  EXPECT_EQ(old.err, "warning: the server implements API level 0, this client needs 1; upgrade the server\n");
  auto v = nlohmann::json::parse(old.out);
  EXPECT_EQ(v["server"]["compatible"], false);
  EXPECT_EQ(v["server"]["url"], server->url());
}

TEST_F(AccountTest, VersionAgainstAnUnreachableServerPrintsThenFails) {
  // Kept before the server stops, since the expected texts below still need the address.
  std::string url = server->url();
  server->stop();
  Result r = run({"version"});
  EXPECT_EQ(r.code, 2);
  // The client line is printed although the command fails, so the local version can be learned
  // without a server.
  EXPECT_EQ(r.out, "Client:  " + buildinfo() + " (API level 1)\nServer:  " + url + " \u2014 unreachable\n");
  EXPECT_THAT(r.err, StartsWith("trevok: GET " + url + "/api/v1/version: "));
  using namespace std::chrono_literals;
  // Each wait is twice the one before: one first attempt and three retries make four in all.
  EXPECT_THAT(r.waits, ElementsAre(500ms, 1s, 2s));  // three retries, none slept
}

TEST_F(AccountTest, ApiPrintsBodiesAndMapsStatuses) {
  box.inv.env["TREVOK_TOKEN"] = "tok-ann";
  box.inv.env["TREVOK_PRODUCT"] = kProduct;
  // Without a method the command sends a GET.
  Result list = run({"api", "/products"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_THAT(list.out, StartsWith("{\n  \"data\": [\n    {\n      \"id\": \"p-1\","));

  server->script("DELETE", "/products/p-1/requirements/FR-1", {204});
  // The method may be given in lower case and goes out as DELETE, with {product} replaced by the
  // id from TREVOK_PRODUCT. A 204 has no body, so nothing is printed.
  Result del = run({"api", "delete", "/products/{product}/requirements/FR-1"});
  EXPECT_EQ(del.code, 0);
  EXPECT_EQ(del.out, "");
  EXPECT_EQ(server->lines().back(), "DELETE /api/v1/products/p-1/requirements/FR-1");

  Result missing = run({"api", "/products/nope"});
  // Not found has its own exit code, 3, while the 500 further down gives 2. The error body still
  // goes to stdout in indented form, and the summary goes to stderr.
  EXPECT_EQ(missing.code, 3);
  EXPECT_THAT(missing.out, StartsWith("{\n  \"error\": {\n"));
  EXPECT_THAT(missing.err, StartsWith("trevok: "));
  EXPECT_THAT(missing.err, HasSubstr("HTTP 404)\n"));

  // Empties the log so that the check below shows the bad JSON was caught before any request was
  // made.
  server->clearLog();
  Result bad = run({"api", "POST", "/products/{product}/comments", "--data", "{oops"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "trevok: --data is not valid JSON\n");
  EXPECT_TRUE(server->lines().empty());

  server->script("POST", "/products/p-1/comments", {500, {}, "{\"error\":{\"code\":\"boom\",\"message\":\"broken\"}}"});
  box.inv.stdinData = "{\"body\":\"x\"}";
  // "@-" takes the body from stdin; it must arrive byte for byte and be labelled as JSON.
  Result failed = run({"api", "post", "/products/{product}/comments", "--data", "@-"});
  EXPECT_EQ(failed.code, 2);
  EXPECT_EQ(failed.err, "trevok: broken (boom, HTTP 500)\n");
  EXPECT_EQ(server->requests().back().body, "{\"body\":\"x\"}");
  EXPECT_EQ(server->requests().back().headers["content-type"], "application/json");

  EXPECT_EQ(run({"api"}).err, "trevok: usage: trevok api [METHOD] PATH [--data JSON|@file|@-]\n");
  // A full address in place of a path must not succeed; exit code and wording are left open here.
  Result absolute = run({"api", "https://elsewhere.example/api/v1/products"});
  EXPECT_NE(absolute.code, 0);
}

}  // namespace
}  // namespace trevok::cli
