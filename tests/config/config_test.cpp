#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "base/error.h"
#include "client/address.h"
#include "config/config.h"
#include "testutil.h"

namespace trevok::config {
namespace {

using testutil::TempDir;

Getenv envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& k) {
    auto it = vars.find(k);
    return it == vars.end() ? std::string() : it->second;
  };
}

std::string errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.text();
  }
  return "<no error>";
}

TEST(NormalizeServerTest, CanonicalForms) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"HTTPS://Host.Example:8443/base/api/v1/", "https://host.example:8443/base"},
      {"https://Host.Example/api/v1///", "https://host.example"},
      {"  http://localhost:8080/  ", "http://localhost:8080"},
      {"https://user:pw@h.example/x?q=1#frag", "https://h.example/x"},
      {"https://h.example/a%20b", "https://h.example/a%20b"},
  };
  for (const auto& c : cases) EXPECT_EQ(client::NormalizeServer(c.in), c.want) << c.in;
}

TEST(NormalizeServerTest, Rejections) {
  EXPECT_EQ(errorOf([] { client::NormalizeServer("  "); }), "no server configured");
  EXPECT_EQ(errorOf([] { client::NormalizeServer("trevok.example"); }),
            "server \"trevok.example\" must start with https:// or http://");
  EXPECT_EQ(errorOf([] { client::NormalizeServer("ftp://h.example"); }),
            "server \"ftp://h.example\" must use https:// or http://");
  EXPECT_EQ(errorOf([] { client::NormalizeServer("https://"); }), "server \"https://\" has no host");
  EXPECT_EQ(errorOf([] { client::NormalizeServer("https://h:port"); }),
            "invalid server URL \"https://h:port\": parse \"https://h:port\": invalid port \":port\" after host");
}

TEST(TruthyTest, OnlyTheFourWords) {
  for (const char* yes : {"1", "true", " Yes ", "ON", "TRUE"}) EXPECT_TRUE(Truthy(yes)) << yes;
  for (const char* no : {"", "y", "2", "0", "false", "enabled"}) EXPECT_FALSE(Truthy(no)) << no;
}

TEST(RepoFileTest, FoundTwoLevelsUpAndUsedWithItsPath) {
  TempDir dir;
  testutil::writeFile(dir / ".trevok.json", R"({"server":"https://t.example","product":"p1","extra":1})");
  std::filesystem::create_directories(dir / "a/b");
  Settings s = Resolve(dir / "a/b", envOf({{"TREVOK_CONFIG_DIR", dir / "cfg"}}), "", "", "", false);
  EXPECT_EQ(s.RepoFile, dir / ".trevok.json");
  EXPECT_EQ(s.Server, "https://t.example");
  EXPECT_EQ(s.ServerSource, s.RepoFile);
  EXPECT_EQ(s.Product, "p1");
  EXPECT_EQ(s.ProductSource, s.RepoFile);
  EXPECT_EQ(s.UserFile, dir / "cfg/config.json");
}

TEST(RepoFileTest, ProductOnlyAndBadJSON) {
  TempDir dir;
  testutil::writeFile(dir / ".trevok.json", R"({"product":"p1"})");
  Settings s = Resolve(dir.path(), envOf({{"TREVOK_CONFIG_DIR", dir / "cfg"}}), "", "", "", false);
  EXPECT_EQ(s.Server, "");
  EXPECT_EQ(s.ServerSource, "");
  EXPECT_EQ(s.Product, "p1");

  testutil::writeFile(dir / ".trevok.json", "{not json");
  std::string err = errorOf([&] { FindRepo(dir.path()); });
  EXPECT_EQ(err.rfind(dir / ".trevok.json: ", 0), 0u) << err;
}

TEST(RepoFileTest, WriteRepoIsIndentedAndPublic) {
  TempDir dir;
  WriteRepo(dir / ".trevok.json", Repo{"https://t.example", "p1"});
  EXPECT_EQ(testutil::readFile(dir / ".trevok.json"), "{\n  \"server\": \"https://t.example\",\n  \"product\": \"p1\"\n}\n");
  EXPECT_EQ(testutil::mode(dir / ".trevok.json"), 0644u);
}

TEST(FindRepoRootTest, NearestGitOrStart) {
  TempDir dir;
  std::filesystem::create_directories(dir / "repo/.git");
  std::filesystem::create_directories(dir / "repo/sub/deeper");
  EXPECT_EQ(FindRepoRoot(dir / "repo/sub/deeper"), dir / "repo");
  testutil::writeFile(dir / "wt/.git", "gitdir: elsewhere\n");  // a worktree's .git is a file
  EXPECT_EQ(FindRepoRoot(dir / "wt"), dir / "wt");
  std::filesystem::create_directories(dir / "plain/x");
  EXPECT_EQ(FindRepoRoot(dir / "plain/x/../x"), dir / "plain/x");
}

TEST(ResolveTest, PrecedenceFlagsOverEnvOverRepoOverUser) {
  TempDir dir;
  testutil::writeFile(dir / ".trevok.json", R"({"server":"https://repo.example","product":"repo-p"})");
  User u;
  u.output = "md";
  u.SetToken("https://env.example", "stored-env", "ann");
  u.SetToken("https://FLAG.example/api/v1/", "stored-flag", "ann");
  SaveUser(dir / "cfg/config.json", u);
  auto base = std::map<std::string, std::string>{{"TREVOK_CONFIG_DIR", dir / "cfg"}};

  Settings s = Resolve(dir.path(), envOf(base), "", "", "", false);
  EXPECT_EQ(s.Output, "md");
  EXPECT_EQ(s.Token, "");  // nothing stored for the repository's server

  auto env = base;
  env["TREVOK_SERVER"] = "https://env.example";
  env["TREVOK_PRODUCT"] = "env-p";
  env["TREVOK_OUTPUT"] = "json";
  s = Resolve(dir.path(), envOf(env), "", "", "", false);
  EXPECT_EQ(s.Server, "https://env.example");
  EXPECT_EQ(s.ServerSource, "TREVOK_SERVER");
  EXPECT_EQ(s.ProductSource, "TREVOK_PRODUCT");
  EXPECT_EQ(s.Output, "json");
  EXPECT_EQ(s.Token, "stored-env");
  EXPECT_EQ(s.TokenSource, s.UserFile);

  s = Resolve(dir.path(), envOf(env), "https://flag.example", "flag-p", "table", false);
  EXPECT_EQ(s.Server, "https://flag.example");
  EXPECT_EQ(s.ServerSource, "--server");
  EXPECT_EQ(s.Product, "flag-p");
  EXPECT_EQ(s.ProductSource, "--product");
  EXPECT_EQ(s.Output, "table");
  EXPECT_EQ(s.Token, "stored-flag");  // stored under the normalized form

  env["TREVOK_TOKEN"] = "from-env";
  s = Resolve(dir.path(), envOf(env), "https://flag.example", "", "", false);
  EXPECT_EQ(s.Token, "from-env");
  EXPECT_EQ(s.TokenSource, "TREVOK_TOKEN");

  // Empty values never override lower levels.
  auto empties = base;
  empties["TREVOK_SERVER"] = "";
  s = Resolve(dir.path(), envOf(empties), "", "", "", false);
  EXPECT_EQ(s.Server, "https://repo.example");
}

TEST(ResolveTest, AllowHTTPFromFlagOrTruthyEnvironment) {
  TempDir dir;
  auto env = std::map<std::string, std::string>{{"TREVOK_CONFIG_DIR", dir / "cfg"}};
  EXPECT_TRUE(Resolve(dir.path(), envOf(env), "", "", "", true).AllowHTTP);
  env["TREVOK_ALLOW_HTTP"] = " Yes ";
  EXPECT_TRUE(Resolve(dir.path(), envOf(env), "", "", "", false).AllowHTTP);
  env["TREVOK_ALLOW_HTTP"] = "y";
  EXPECT_FALSE(Resolve(dir.path(), envOf(env), "", "", "", false).AllowHTTP);
}

TEST(UserDirTest, ConfigDirXdgAndHome) {
  EXPECT_EQ(UserDir(envOf({{"TREVOK_CONFIG_DIR", "/c"}, {"XDG_CONFIG_HOME", "/x"}})), "/c");
  EXPECT_EQ(UserDir(envOf({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}})), "/x/trevok");
  EXPECT_EQ(UserFile(envOf({{"HOME", "/h"}})), "/h/.config/trevok/config.json");
  EXPECT_EQ(errorOf([] { UserDir(envOf({})); }),
            "locate user config directory: neither $XDG_CONFIG_HOME nor $HOME are defined (set TREVOK_CONFIG_DIR)");
}

TEST(UserFileTest, MissingIsEmptySaveIsPrivateAndSorted) {
  TempDir dir;
  std::string path = dir / "new/cfg/config.json";
  User u = LoadUser(path);
  EXPECT_TRUE(u.servers.empty());
  u.SetToken("https://z.example", "tz", "");
  u.SetToken("https://a.example", "ta", "ann");
  SaveUser(path, u);
  EXPECT_EQ(testutil::mode(dir / "new/cfg"), 0700u);
  EXPECT_EQ(testutil::mode(path), 0600u);
  EXPECT_EQ(testutil::readFile(path),
            "{\n  \"servers\": {\n    \"https://a.example\": {\n      \"token\": \"ta\",\n      \"username\": \"ann\"\n"
            "    },\n    \"https://z.example\": {\n      \"token\": \"tz\"\n    }\n  }\n}\n");
  User back = LoadUser(path);
  EXPECT_EQ(back.Token("HTTPS://A.example/api/v1"), "ta");
  EXPECT_TRUE(back.RemoveToken("https://a.example/"));
  EXPECT_FALSE(back.RemoveToken("https://a.example"));
  EXPECT_EQ(back.Token("not a url"), "");
  EXPECT_EQ(errorOf([&] { back.SetToken("nope", "t", ""); }), "server \"nope\" must start with https:// or http://");
}

TEST(UserFileTest, FailedSaveKeepsOldContentAndLeavesNoTemporaryFile) {
  if (::geteuid() == 0) {
    // Root ignores directory permissions; make the rename fail instead by putting a
    // directory where the file should be replaced.
    TempDir dir;
    std::string path = dir / "config.json";
    std::filesystem::create_directories(path + "/keep");
    User u;
    u.SetToken("https://a.example", "t", "");
    EXPECT_NE(errorOf([&] { SaveUser(path, u); }), "<no error>");
    EXPECT_TRUE(std::filesystem::is_directory(path + "/keep"));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "config.json";
    EXPECT_EQ(entries, 0) << "temporary file left behind";
    return;
  }
  TempDir dir;
  std::string path = dir / "config.json";
  testutil::writeFile(path, "{\"output\":\"md\"}\n");
  ::chmod(dir.path().c_str(), 0500);
  User u;
  EXPECT_NE(errorOf([&] { SaveUser(path, u); }), "<no error>");
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(testutil::readFile(path), "{\"output\":\"md\"}\n");
}

TEST(UserFileTest, UnparsableFileNamesItsPath) {
  TempDir dir;
  testutil::writeFile(dir / "config.json", "[1,");
  std::string err = errorOf([&] { LoadUser(dir / "config.json"); });
  EXPECT_EQ(err.rfind(dir / "config.json: ", 0), 0u) << err;
}

}  // namespace
}  // namespace trevok::config
