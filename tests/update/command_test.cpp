// The update command and the background check, against a release feed served over HTTP
// from a folder laid out as the release script writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "cli/harness.h"
#include "fake_server/fake_server.h"
#include "platform/sha256.h"
#include "update/archives.h"
#include "update/feed_server.h"
#include "update/install.h"

namespace trevok::testing {
namespace {

using testutil::writeFile;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct UpdateTest : ::testing::Test {
  Sandbox box;
  testutil::TempDir feedDir;
  Feed feed{feedDir.path()};
  std::string exe = box.dir / "bin/trevok";

  void SetUp() override {
    writeFile(exe, "OLD");
    ::chmod(exe.c_str(), 0755);
    box.inv.executable = exe;
    box.inv.version = "v1.1.0";
    box.inv.env["TREVOK_RELEASES_URL"] = feed.url() + "/";
  }
};

TEST_F(UpdateTest, CheckReportsWithoutInstalling) {
  feed.publish("v1.1.0", 1, "SAME", true);
  feed.publish("v1.0.0", 1, "OLDER");
  Result r = box.run({"update", "--check", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"current\": \"v1.1.0\",\n  \"latest\": \"v1.1.0\",\n  \"update_available\": false\n}\n");

  r = box.run({"update", "--check", "v1.0.0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Requested"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("yes"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(exe), "OLD");
  EXPECT_EQ(feed.paths(), (std::vector<std::string>{"/feed/latest.json", "/feed/v1.0.0/release.json"}));
}

TEST_F(UpdateTest, InstallsANamedOlderVersion) {
  feed.publish("v1.2.0", 1, "NEWEST", true);
  feed.publish("v1.0.0", 1, "OLDER");
  box.inv.stderrIsTTY = true;  // the download shows its progress
  Result r = box.run({"update", "v1.0.0", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("\rdownloading trevok_v1.0.0_linux_amd64.tar.gz: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(100%)\x1b[K\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "{\n  \"previous\": \"v1.1.0\",\n  \"version\": \"v1.0.0\",\n  \"path\": \"" + exe + "\"\n}\n");
  EXPECT_EQ(slurp(exe), program("OLDER"));
  EXPECT_EQ(slurp(exe + ".old"), "OLD");
  update::State st = update::LoadState(box.dir / "userconfig/update-check.json");
  EXPECT_EQ(st.latest, "v1.0.0");
  EXPECT_NE(st.checkedAt.time_since_epoch().count(), 0);
}

TEST_F(UpdateTest, UpToDateInstallsNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string latest;
  } cases[] = {
      {{"update"}, "v1.0.9"},            // the newest release is older: nothing to do
      {{"update"}, "v1.1.0"},            // already installed
      {{"update", "v1.1.0"}, "v1.1.0"},  // the named version is the installed one
  };
  for (const auto& c : cases) {
    feed.publish(c.latest, 1, "OTHER", true);
    feed.publish("v1.1.0", 1, "SAME");
    Result r = box.run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "trevok v1.1.0 is up to date\n");
    EXPECT_EQ(slurp(exe), "OLD");
  }
  Result r = box.run({"update", "--force"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(exe), program("SAME"));
}

TEST_F(UpdateTest, Refusals) {
  feed.publish("v1.2.0", 2, "NEW", true);
  fake::FakeServer server(nlohmann::json::parse(R"({"products":[{"id":"p1","name":"P"}]})"));
  server.start();
  box.inv.env["TREVOK_SERVER"] = server.url();

  Result r = box.run({"update"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: trevok v1.2.0 needs API level 2, but the server at " + server.url() +
                       " implements 1; upgrade the server first, or pass --force\n");
  EXPECT_EQ(slurp(exe), "OLD");

  box.inv.version = "v1.1.0-12-gabc+dirty";
  r = box.run({"update"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "trevok: this is a development build (v1.1.0-12-gabc+dirty); pass the version to install, e.g. "
            "`trevok update v1.2.0`\n");

  r = box.run({"update", "1.2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: \"1.2\" is not a release version like v1.2.3\n");
  box.inv.env["TREVOK_RELEASES_URL"] = "http://releases.example.com/trevok";
  r = box.run({"update", "--check"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "trevok: TREVOK_RELEASES_URL: \"http://releases.example.com/trevok\" is not an https address; plain "
            "HTTP is accepted only for this machine\n");
  box.inv.env["TREVOK_RELEASES_URL"] = feed.url();
  r = box.run({"update", "v1.2.0", "v1.3.0"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: update takes at most one argument, the version\n");

  // A damaged archive is never installed.
  std::string archive = feedDir / "v1.2.0/trevok_v1.2.0_linux_amd64.tar.gz";
  std::string bytes = slurp(archive);
  bytes[10] ^= 1;
  writeFile(archive, bytes);
  box.inv.version = "v1.1.0";
  r = box.run({"update", "--force"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "trevok: trevok_v1.2.0_linux_amd64.tar.gz: checksum mismatch; the download is damaged or was tampered "
            "with\n");
  EXPECT_EQ(slurp(exe), "OLD");
}

TEST_F(UpdateTest, SummaryInTheGeneralUsageAndInItsOwn) {
  const std::string summary = "update trevok to the newest release, or to VERSION; --check only reports";
  EXPECT_NE(box.run({"help"}).out.find("\n  update       " + summary + "\n"), std::string::npos);
  EXPECT_EQ(box.run({"help", "update"}).out.rfind("Usage: trevok update [VERSION] [flags]\n\n" + summary + "\n", 0),
            0u);
}

// A user name and password in TREVOK_RELEASES_URL go to the feed, never into a message.
TEST_F(UpdateTest, NoMessageShowsTheUserInformationOfTheFeedAddress) {
  const std::string hostAndPath = feed.url().substr(std::string("http://").size());
  struct Case {
    std::string url, err;  // the start of the message
  } cases[] = {
      {"http://ann:secret@releases.example.com/trevok",
       "trevok: TREVOK_RELEASES_URL: \"http://releases.example.com/trevok\" is not an https address"},
      {"https://ann:secret@releases.example.com:port/",
       "trevok: TREVOK_RELEASES_URL: parse \"https://releases.example.com:port/\": invalid port"},
      {"http://ann:secret@" + hostAndPath, "trevok: GET " + feed.url() + "/latest.json: release not found\n"},
      {"http://ann:secret@127.0.0.1:1/feed", "trevok: GET http://127.0.0.1:1/feed/latest.json: "},
  };
  for (const auto& c : cases) {
    box.inv.env["TREVOK_RELEASES_URL"] = c.url;
    Result r = box.run({"update", "--check"});
    EXPECT_NE(r.code, 0) << c.url;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
  }
  EXPECT_EQ(feed.paths(), std::vector<std::string>{"/feed/latest.json"});
}

TEST_F(UpdateTest, BackgroundCheckOncePerDayOnAConsole) {
  feed.publish("v1.2.0", 1, "NEW", true);
  std::string state = box.dir / "userconfig/update-check.json";
  box.inv.stderrIsTTY = true;

  // Declined: not a console, CI, opted out, or the update command's own invocations.
  box.inv.stderrIsTTY = false;
  EXPECT_EQ(box.run({"version"}).code, 0);
  box.inv.stderrIsTTY = true;
  box.inv.env["CI"] = "true";
  EXPECT_EQ(box.run({"version"}).code, 0);
  box.inv.env.erase("CI");
  box.inv.env["TREVOK_NO_UPDATE_CHECK"] = "1";
  EXPECT_EQ(box.run({"version"}).code, 0);
  box.inv.env.erase("TREVOK_NO_UPDATE_CHECK");
  EXPECT_EQ(box.run({"mcp"}).code, 0);  // standard input is empty: the server ends at once
  EXPECT_TRUE(feed.paths().empty());
  EXPECT_EQ(box.run({"update", "--check"}).code, 0);
  EXPECT_EQ(feed.paths(), std::vector<std::string>{"/feed/latest.json"});  // the command's own request only
  std::filesystem::remove(state);
  feed.clear();

  Result r = box.run({"version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("trevok: v1.2.0 is available (you have v1.1.0); run `trevok update`\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(feed.paths().size(), 1u);
  EXPECT_EQ(update::LoadState(state).latest, "v1.2.0");

  // Checked within the day: no request, no notice.
  auto now = std::chrono::system_clock::now();
  update::SaveState(state, {now - std::chrono::hours(23), "v1.2.0"});
  r = box.run({"version"});
  EXPECT_EQ(r.err.find("available"), std::string::npos);
  EXPECT_EQ(feed.paths().size(), 1u);
  update::SaveState(state, {now - std::chrono::hours(25), "v1.2.0"});
  box.run({"version"});
  EXPECT_EQ(feed.paths().size(), 2u);
  EXPECT_GT(update::LoadState(state).checkedAt, now - std::chrono::minutes(1));
}

}  // namespace
}  // namespace trevok::testing
