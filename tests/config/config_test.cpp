/*
 * Exercises server address normalisation, the search for the repository and user files, and how
 * their values, the environment and flags merge into one Settings. Most cases build files in a
 * TempDir and point TREVOK_CONFIG_DIR into it, so that the real user's configuration stays out of
 * the result. Failures are compared as text through errorOf. The later tests check how files are
 * treated on disk: modes, links, failed saves, size and type limits, and the lock that lets two
 * runs change the user file without losing each other's tokens.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "base/error.h"
#include "client/address.h"
#include "config/config.h"
#include "platform/files.h"
#include "testutil.h"

namespace trevok::config {
namespace {

using testutil::TempDir;

// The lambda holds its own copy of the map, so the Getenv stays valid after the caller's map
// changes or goes away. A missing name gives the same empty string as one set to nothing, so code
// under test cannot tell the two apart.
Getenv envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& k) {
    auto it = vars.find(k);
    return it == vars.end() ? std::string() : it->second;
  };
}

// Only Error is caught; another exception type escapes and fails the test by itself. The marker in
// angle brackets lets a test assert success or failure with the same string comparison.
std::string errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.text();
  }
  return "<no error>";
}

// In the first case scheme and host become lower case, the port and /base stay, and the trailing
// /api/v1/ is cut. The other cases show that credentials, query and fragment are dropped,
// surrounding blanks and slashes trimmed, and %20 left escaped.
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

// The words are 1, true, yes and on, compared without regard to case or surrounding blanks.
// Another number, such as 2, or a shortened word, such as y, counts as false.
TEST(TruthyTest, OnlyTheFourWords) {
  for (const char* yes : {"1", "true", " Yes ", "ON", "TRUE"}) EXPECT_TRUE(Truthy(yes)) << yes;
  for (const char* no : {"", "y", "2", "0", "false", "enabled"}) EXPECT_FALSE(Truthy(no)) << no;
}

TEST(RepoFileTest, FoundTwoLevelsUpAndUsedWithItsPath) {
  TempDir dir;
  // The unknown key "extra" must be ignored, not rejected.
  testutil::writeFile(dir / ".trevok.json", R"({"server":"https://t.example","product":"p1","extra":1})");
  std::filesystem::create_directories(dir / "a/b");
  // The search starts in a/b, which has no file, passes a, and finds the one in the temporary
  // directory. The flags and the other variables are empty, so the values can come from that file
  // alone.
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
  // Without a server at any level both Server and ServerSource stay empty; that alone is no error
  // for Resolve, so a file may pin just the product.
  Settings s = Resolve(dir.path(), envOf({{"TREVOK_CONFIG_DIR", dir / "cfg"}}), "", "", "", false);
  EXPECT_EQ(s.Server, "");
  EXPECT_EQ(s.ServerSource, "");
  EXPECT_EQ(s.Product, "p1");

  testutil::writeFile(dir / ".trevok.json", "{not json");
  std::string err = errorOf([&] { FindRepo(dir.path()); });
  // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
  // The ": " is passed as part of the file name, which puts it right after the path in the
  // expected prefix.
  EXPECT_EQ(err.rfind(dir / ".trevok.json: ", 0), 0u) << err;
}

TEST(RepoFileTest, WriteRepoIsIndentedAndPublic) {
  TempDir dir;
  WriteRepo(dir / ".trevok.json", Repo{"https://t.example", "p1"});
  EXPECT_EQ(testutil::readFile(dir / ".trevok.json"),
            "{\n  \"server\": \"https://t.example\",\n  \"product\": \"p1\"\n}\n");
  EXPECT_EQ(testutil::mode(dir / ".trevok.json"), 0644u);
}

// With no .git on the way up, the start directory itself is the answer, with x/../x reduced to x.
// That last case relies on no directory above the temporary one holding a .git.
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

// Each step adds a stronger source to the same files: first repository and user file, then
// environment, then flags, then a token in the environment. The source fields must follow the
// winner, as they name the place a value came from.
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
  // The server now comes from the environment, and the token follows it: tokens are looked up by
  // the server that won, so stored-env is picked although the repository file names another host.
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

  // A token from the environment beats the stored one for whichever server is chosen; here it
  // replaces stored-flag.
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

// TREVOK_CONFIG_DIR is used as it stands, while XDG_CONFIG_HOME gets /trevok appended and HOME
// gets /.config/trevok. They are tried in that order, and with none of them set the call fails.
TEST(UserDirTest, ConfigDirXdgAndHome) {
  EXPECT_EQ(UserDir(envOf({{"TREVOK_CONFIG_DIR", "/c"}, {"XDG_CONFIG_HOME", "/x"}})), "/c");
  EXPECT_EQ(UserDir(envOf({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}})), "/x/trevok");
  EXPECT_EQ(UserFile(envOf({{"HOME", "/h"}})), "/h/.config/trevok/config.json");
  EXPECT_EQ(errorOf([] { UserDir(envOf({})); }),
            "locate user config directory: neither $XDG_CONFIG_HOME nor $HOME are defined (set TREVOK_CONFIG_DIR)");
}

// A missing file loads as an empty User, and saving creates the missing parent directories. The
// expected text also fixes that servers are sorted, though z is added first, and that an empty
// username and an unset output are left out.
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
  // Lookup and removal normalise the address as SetToken does, so different spellings reach one
  // entry. RemoveToken tells whether something was removed, hence false the second time. An
  // address that cannot be normalised simply has no token when read, but is an error when stored.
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
    // A file cannot be renamed over a directory, so the save gets as far as the replacement and
    // fails there. The child directory shows afterwards that the old content was not cleared away.
    std::filesystem::create_directories(path + "/keep");
    User u;
    u.SetToken("https://a.example", "t", "");
    EXPECT_NE(errorOf([&] { SaveUser(path, u); }), "<no error>");
    EXPECT_TRUE(std::filesystem::is_directory(path + "/keep"));
    int entries = 0;
    // Adds 1 for each entry with another name, so a leftover temporary file makes the sum nonzero.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "config.json";
    EXPECT_EQ(entries, 0) << "temporary file left behind";
    return;
  }
  TempDir dir;
  std::string path = dir / "config.json";
  testutil::writeFile(path, "{\"output\":\"md\"}\n");
  ::chmod(dir.path().c_str(), 0500);
  // The directory is now read-only, so no new file can be created in it. The mode goes back to
  // 0700 right after the attempt so that the directory can be cleaned up.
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

// The user file holds tokens, and a parser message that quotes the last text it read would put
// them on the screen. The expected messages therefore keep position and reason but drop the quoted
// input. Columns count from 1: the first input has 50 characters, so its missing quote is reported
// at column 51.
TEST(UserFileTest, ParseErrorsNameTheFileAndPlaceButNeverQuoteTheContent) {
  TempDir dir;
  std::string path = dir / "config.json";
  struct Case {
    std::string content, want;
  } cases[] = {
      {"{\"servers\":{\"https://a.example\":{\"token\":\"SECRET-1",
       "parse error at line 1, column 51: syntax error while parsing value - invalid string: missing closing quote"},
      {"{\"servers\":{\"https://a.example\":{\n  \"token\":\"SECRET-1\\u12",
       "parse error at line 2, column 24: syntax error while parsing value - invalid string: '\\u' must be followed by "
       "4 hex digits"},
      {"{\"servers\":{\"https://a.example\":{\"token\":\"SECRET-1\x01\"}}}",
       "parse error at line 1, column 51: syntax error while parsing value - invalid string: control character U+0001 "
       "(SOH) must be escaped to \\u0001"},
      {"{\"servers\":{\"https://a.example\":{\"token\":SECRET-1}}}",
       "parse error at line 1, column 42: syntax error while parsing value - invalid literal"},
      {"{\"output\": 1e99999, \"servers\":{}}", "number out of range"},
  };
  for (const auto& c : cases) {
    testutil::writeFile(path, c.content);
    std::string err = errorOf([&] { LoadUser(path); });
    EXPECT_EQ(err, path + ": " + c.want);
    // Already implied by the exact comparison, but these two checks name the rule itself and keep
    // holding it if the expected wording is changed.
    EXPECT_EQ(err.find("SECRET"), std::string::npos) << err;
    EXPECT_EQ(err.find("99999"), std::string::npos) << err;
  }
  // The repository file's errors read the same way.
  testutil::writeFile(dir / ".trevok.json", "{\"server\":\"https://x.example\",\"product\":\"SECRET");
  EXPECT_EQ(errorOf([&] { FindRepo(dir.path()); }),
            dir /
                ".trevok.json: parse error at line 1, column 48: syntax error while parsing value - invalid string: "
                "missing closing quote");
}

// Opening a FIFO for reading waits for a writer. So that a reader that does open it fails
// this test instead of hanging it, a writer comes along after a while and closes at once.
class FifoUnblocker {
 public:
  // The thread starts in the body, when path_ and done_ are already constructed. It waits up to
  // 200 times 10 ms, about two seconds, which is far longer than a reader that refuses the FIFO
  // needs.
  explicit FifoUnblocker(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      for (int i = 0; i < 200 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // O_NONBLOCK keeps this open from waiting for a reader in its turn. For the other kinds of
      // path it fails or opens and closes the file without writing, so the content under test does
      // not change.
      int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);  // fails when nobody reads: fine
      if (fd >= 0) ::close(fd);
    });
  }
  ~FifoUnblocker() {
    // Ends the wait early, so a passing case costs about one 10 ms step. The join must come before
    // the members are destroyed, as the thread reads them.
    done_ = true;
    thread_.join();
  }

 private:
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(SettingsFileTest, OnlySmallRegularFilesAreRead) {
  TempDir dir;
  // Exactly 1048576 bytes: an empty JSON object padded with blanks, since replacing two characters
  // by two keeps the length. One more blank gives the smallest file that must be refused, so the
  // pair pins the limit to the byte.
  std::string limit(1 << 20, ' ');
  limit.replace(0, 2, "{}");
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> make;
    std::string want;  // after the path; "" = read fine
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ": not a regular file"},
      {"device", [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); }, ": not a regular file"},
      {"directory", [](const std::string& p) { std::filesystem::create_directories(p); }, ": not a regular file"},
      {"link to a directory", [&](const std::string& p) { std::filesystem::create_directory_symlink(dir.path(), p); },
       ": not a regular file"},
      {"over 1 MiB", [&](const std::string& p) { testutil::writeFile(p, limit + " "); }, ": larger than 1 MiB"},
      {"exactly 1 MiB", [&](const std::string& p) { testutil::writeFile(p, limit); }, ""},
  };
  for (const auto& c : cases) {
    for (std::string file : {"repo/.trevok.json", "cfg/config.json"}) {
      std::string path = dir / file;
      // Both directories are rebuilt for each round, so that just one of the two files exists and
      // the entry of the previous case is not in the way of the new one.
      std::filesystem::remove_all(dir / "repo");
      std::filesystem::remove_all(dir / "cfg");
      std::filesystem::create_directories(dir / "repo");
      std::filesystem::create_directories(dir / "cfg");
      c.make(path);
      // Made after the entry exists and before Resolve can open it; its destructor joins at the
      // end of the round, before the next round removes the path.
      FifoUnblocker unblock(path);
      std::string err = errorOf([&] {
        Resolve(dir / "repo", envOf({{"TREVOK_CONFIG_DIR", dir / "cfg"}}), "", "", "", false);
      });
      EXPECT_EQ(err, c.want.empty() ? "<no error>" : path + c.want) << c.name << " " << file;
    }
  }
}

// People keep such files in a linked directory, so a save has to replace the target and leave the
// link's own text as it was. A plain rename over config.json would turn the link into a regular
// file.
TEST(UserFileTest, ALinkedFileIsWrittenAtItsTargetAndStaysALink) {
  TempDir dir;
  std::filesystem::create_directories(dir / "cfg");
  std::filesystem::create_directories(dir / "dotfiles");
  struct Case {
    std::string name, link;  // the link config.json holds
    std::string target;      // where the content must land
  } cases[] = {
      {"relative", "../dotfiles/trevok.json", dir / "dotfiles/trevok.json"},
      {"absolute, through a second link", dir / "dotfiles/hop", dir / "dotfiles/trevok.json"},
      {"dangling", "../dotfiles/new.json", dir / "dotfiles/new.json"},
  };
  // The second case thus takes two steps: config.json to hop, then hop to trevok.json, the latter
  // relative to the directory of hop.
  std::filesystem::create_symlink("trevok.json", dir / "dotfiles/hop");
  for (const auto& c : cases) {
    std::string path = dir / "cfg/config.json";
    // Removes the link itself, not the file it points to.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(c.link, path);
    testutil::writeFile(dir / "dotfiles/trevok.json", "{\"output\":\"md\"}\n");
    // In the dangling case nothing exists at the target yet; loading must treat that as a missing
    // file, and the save below then creates it.
    User u = LoadUser(path);
    u.SetToken("https://a.example", "ta", "");
    SaveUser(path, u);
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << c.name;
    EXPECT_EQ(std::filesystem::read_symlink(path), c.link) << c.name;
    EXPECT_EQ(testutil::mode(c.target), 0600u) << c.name;
    EXPECT_EQ(LoadUser(c.target).Token("https://a.example"), "ta") << c.name;
  }
  int stray = 0;
  for (auto& e : std::filesystem::directory_iterator(dir / "cfg")) stray += e.path().filename() != "config.json";
  EXPECT_EQ(stray, 0);
}

// The second thread wants to add b while this one holds the lock and adds c. Had UpdateUser read
// the file before it got the lock, it would know only a, and its save would wipe out c.
TEST(UserFileTest, UpdateRereadsTheFileUnderTheLock) {
  TempDir dir;
  std::string path = dir / "cfg/config.json";
  User first;
  first.SetToken("https://a.example", "ta", "");
  // Also creates the cfg directory, which the lock file opened below needs.
  SaveUser(path, first);
  std::atomic<bool> finished{false};
  std::thread other;
  {
    platform::FileLock held(path + ".lock");  // another run in its read-modify-write
    other = std::thread([&] {
      UpdateUser(path, [](User& u) {
        u.SetToken("https://b.example", "tb", "");
        return true;
      });
      finished = true;
    });
    // Gives the other thread time to reach the lock; finished must still be false because the lock
    // is held to the end of this block.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(finished);
    User mine = LoadUser(path);
    mine.SetToken("https://c.example", "tc", "");
    SaveUser(path, mine);
  }
  // The join has to follow the block: inside it, the thread would wait for the lock while this one
  // waited for the thread.
  other.join();
  User now = LoadUser(path);
  EXPECT_EQ(now.Token("https://a.example"), "ta");
  EXPECT_EQ(now.Token("https://b.example"), "tb");
  EXPECT_EQ(now.Token("https://c.example"), "tc");

  // A change that returns false leaves the file untouched.
  std::string before = testutil::readFile(path);
  UpdateUser(path, [](User& u) { return u.RemoveToken("https://nowhere.example"); });
  EXPECT_EQ(testutil::readFile(path), before);
}

// Unlike the user file, which is always forced to 0600, an existing repository file keeps its
// mode, here 0640. The count of one entry shows that no temporary file stays beside the target.
TEST(RepoFileTest, WriteRepoReplacesThroughLinksKeepingTheMode) {
  TempDir dir;
  testutil::writeFile(dir / "shared/trevok.json", "{\"product\":\"old\"}\n");
  ::chmod((dir / "shared/trevok.json").c_str(), 0640);
  std::filesystem::create_symlink("shared/trevok.json", dir / ".trevok.json");
  WriteRepo(dir / ".trevok.json", Repo{"https://t.example", "p1"});
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".trevok.json"));
  EXPECT_EQ(FindRepo(dir.path())->second.product, "p1");
  EXPECT_EQ(testutil::mode(dir / "shared/trevok.json"), 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "shared"), {}), 1);
}

}  // namespace
}  // namespace trevok::config
