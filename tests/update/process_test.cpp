// End to end: releases packaged by the release script, served from loopback, installed by
// a built program over itself; the background check seen from the built program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "fake_server/fake_server.h"
#include "testpaths.h"
#include "testutil.h"
#include "update/feed_server.h"
#include "update/install.h"

extern char** environ;

namespace trevok::testing {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

struct Proc {
  int code = -1;
  std::string out, err;
  std::chrono::milliseconds took{0};
};

std::string drain(int fd) {
  std::string s;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return s;
}

// Runs a program with exactly env, standard input closed; stdout and stderr are pipes.
// whileRunning, when given, runs on a thread of its own with the program's process ID.
Proc run(const std::vector<std::string>& argv, const Env& env,
         const std::function<void(pid_t)>& whileRunning = nullptr) {
  int out[2], err[2];
  // Not inherited by programs that other threads start meanwhile.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<std::string> args = argv, envs;
  std::vector<char*> cargs, cenv;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, cargs.data(), cenv.data()), 0) << args[0];
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  Proc p;
  std::thread watcher;
  if (whileRunning) watcher = std::thread(whileRunning, pid);
  std::thread errReader([&] { p.err = drain(err[0]); });
  p.out = drain(out[0]);
  errReader.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (watcher.joinable()) watcher.join();
  p.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return p;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string stamped(const std::string& version) { return std::string(TREVOK_STAMPED_DIR) + "/trevok-" + version; }

// Waits up to a minute for a file whose name starts with prefix to be made in the folder
// that watch (an inotify descriptor) watches.
bool created(int watch, const std::string& prefix) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  alignas(inotify_event) char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd fd{watch, POLLIN, 0};
    if (::poll(&fd, 1, 1000) <= 0) continue;
    ssize_t n = ::read(watch, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + at);
      if (e->len > 0 && std::string(e->name).rfind(prefix, 0) == 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return false;
}

// The feed of v0.9.0 and v0.9.1 (the latest), packaged once for the whole suite.
class ReleasedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef __SANITIZE_ADDRESS__
    return;  // see SetUp
#endif
    packaged_ = new testutil::TempDir;
    Env env{{"PATH", ::getenv("PATH")}};
    for (const char* v : {"v0.9.0", "v0.9.1"}) {
      Proc p = run({"bash", std::string(TREVOK_SOURCE_DIR) + "/scripts/release.sh", "--binary", stamped(v), v,
                    packaged_->path()},
                   env);
      ASSERT_EQ(p.code, 0) << p.err;
    }
  }
  static void TearDownTestSuite() {
    delete packaged_;
    packaged_ = nullptr;
  }

  void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
    // Packaging and installing instrumented programs of ~100 MB takes minutes; the
    // uninstrumented run covers these paths, the in-process tests cover the code under ASan.
    GTEST_SKIP() << "end-to-end update runs on the uninstrumented build";
#endif
    fs::copy(packaged_->path(), feedDir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(exe.parent_path());
    fs::copy_file(stamped("v0.9.0"), exe);
    original = slurp(exe);
    env = {{"PATH", ::getenv("PATH")},
           {"TREVOK_CONFIG_DIR", home / "config"},
           {"TREVOK_RELEASES_URL", feed.url()},
           {"TREVOK_NO_UPDATE_CHECK", "1"}};
  }

  Proc update(const std::vector<std::string>& args = {}, const std::function<void(pid_t)>& whileRunning = nullptr) {
    std::vector<std::string> argv{exe.string(), "update"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env, whileRunning);
  }
  // Publishes content as the executable of v0.9.1.
  void publish(const std::string& content) {
    std::string other = makeArchive(false, {{"trevok", content}});
    writeFile(archive("v0.9.1"), other);
    writeFile(feedDir / "v0.9.1/SHA256SUMS", platform::sha256Hex(other) + "  trevok_v0.9.1_linux_amd64.tar.gz\n");
  }
  // The old program is in place, byte for byte, and nothing was left beside it.
  void expectUntouched() {
    EXPECT_EQ(slurp(exe), original);
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(exe.parent_path())) {
      entries++;
      EXPECT_EQ(e.path(), exe) << "left behind";
    }
    EXPECT_EQ(entries, 1u);
  }
  std::string archive(const std::string& v) { return feedDir / (v + "/trevok_" + v + "_linux_amd64.tar.gz"); }

  static testutil::TempDir* packaged_;
  testutil::TempDir feedDir;
  testutil::TempDir home;
  Feed feed{feedDir.path()};
  fs::path exe = fs::path(home.path()) / "bin" / "trevok";
  std::string original;
  Env env;
};
testutil::TempDir* ReleasedTest::packaged_ = nullptr;

TEST_F(ReleasedTest, UpdatesTheInstalledProgramToTheLatestRelease) {
  ::chmod(exe.c_str(), 0750);
  Proc p = update();
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_NE(p.out.find("Installed:  v0.9.1\n"), std::string::npos) << p.out;
  EXPECT_EQ(slurp(exe), slurp(stamped("v0.9.1")));
  EXPECT_EQ(slurp(exe.string() + ".old"), original);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  Proc v = run({exe.string(), "version", "-o", "json"}, env);
  EXPECT_NE(v.out.find("\"version\": \"v0.9.1\""), std::string::npos) << v.out;
  EXPECT_EQ(update::LoadState(home / "config/update-check.json").latest, "v0.9.1");

  // Up to date now; the next update removes the ".old" file before anything else.
  p = update();
  EXPECT_EQ(p.code, 0);
  EXPECT_EQ(p.err, "trevok v0.9.1 is up to date\n");
}

TEST_F(ReleasedTest, RefusalsLeaveTheProgramAsItWas) {
  std::string name = "trevok_v0.9.1_linux_amd64.tar.gz";
  std::string good = slurp(archive("v0.9.1"));
  std::string sums = slurp(feedDir / "v0.9.1/SHA256SUMS");
  fake::FakeServer server(nlohmann::json::parse(R"({"products":[{"id":"p1","name":"P"}]})"));
  server.start();

  struct Case {
    std::string what;
    std::function<void()> arrange;
    int code;
    std::string err;
  } cases[] = {
      {"checksum mismatch",
       [&] {
         std::string b = good;
         b[b.size() / 2] ^= 1;
         writeFile(archive("v0.9.1"), b);
       },
       2, "trevok: " + name + ": checksum mismatch; the download is damaged or was tampered with\n"},
      {"missing entry", [&] { writeFile(feedDir / "v0.9.1/SHA256SUMS", "# nothing\n"); }, 2,
       "trevok: v0.9.1 has no build for linux/amd64\n"},
      {"oversized archive",
       [&] {
         std::string big(104857601, 'x');
         writeFile(archive("v0.9.1"), big);
         writeFile(feedDir / "v0.9.1/SHA256SUMS", platform::sha256Hex(big) + "  " + name + "\n");
       },
       2, "trevok: " + feed.url() + "/v0.9.1/" + name + ": larger than 104857600 bytes\n"},
      {"no executable inside",
       [&] {
         std::string other = makeArchive(false, {{"bin/other", "x"}});
         writeFile(archive("v0.9.1"), other);
         writeFile(feedDir / "v0.9.1/SHA256SUMS", platform::sha256Hex(other) + "  " + name + "\n");
       },
       2, "trevok: " + name + " does not contain trevok\n"},
      {"an empty executable", [&] { publish(""); }, 2, "trevok: " + name + ": trevok is empty\n"},
      {"API level too high",
       [&] {
         writeFile(feedDir / "latest.json", R"({"version":"v0.9.1","api_level":7})");
         env["TREVOK_SERVER"] = server.url();
       },
       1,
       "trevok: trevok v0.9.1 needs API level 7, but the server at " + server.url() +
           " implements 1; upgrade the server first, or pass --force\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    Proc p = update();
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.err, c.err);
    expectUntouched();
    writeFile(archive("v0.9.1"), good);
    writeFile(feedDir / "v0.9.1/SHA256SUMS", sums);
    writeFile(feedDir / "latest.json", slurp(feedDir / "v0.9.1/release.json"));
    env.erase("TREVOK_SERVER");
  }
}

// Updates started together: one installs, the others find the program replaced and leave
// it, so that ".old" holds the program that ran before.
TEST_F(ReleasedTest, ConcurrentUpdatesKeepTheProgramThatRanBefore) {
  Proc procs[3];
  std::vector<std::thread> threads;
  for (auto& p : procs) threads.emplace_back([&] { p = update(); });
  for (auto& t : threads) t.join();
  int installed = 0;
  for (const auto& p : procs) {
    if (p.out.find("Installed:  v0.9.1\n") != std::string::npos) {
      installed++;
      EXPECT_EQ(p.code, 0) << p.err;
    } else if (p.code == 0) {  // started from the new program
      EXPECT_EQ(p.err, "trevok v0.9.1 is up to date\n");
    } else {
      EXPECT_EQ(p.code, 2);
      EXPECT_EQ(p.err,
                "trevok: another update replaced " + exe.string() + " while this one ran; nothing was installed\n");
    }
  }
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(slurp(exe), slurp(stamped("v0.9.1")));
  EXPECT_EQ(slurp(exe.string() + ".old"), original);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(exe.parent_path())) beside.push_back(e.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"trevok", "trevok.old"}));
}

// An interrupt while the new program is written beside the old one leaves neither that
// file nor the lock behind.
TEST_F(ReleasedTest, InterruptWhileInstallingLeavesNothingBehind) {
  publish(program(std::string(size_t{64} << 20, '\0')));  // large: writing it takes a while
  int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(watch, exe.parent_path().c_str(), IN_CREATE), 0);
  Proc p = update({}, [&](pid_t pid) {
    if (created(watch, ".trevok-update-")) ::kill(pid, SIGINT);
  });
  ::close(watch);
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.err, "trevok: context canceled\n");
  expectUntouched();
}

// A folder the user may not write: run as an unprivileged user (root may write anywhere).
TEST_F(ReleasedTest, AFolderTheUserMayNotWrite) {
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change to another user";
  for (const auto& dir : {fs::path(home.path()), exe.parent_path()}) ::chmod(dir.c_str(), 0755);
  ::chmod(exe.c_str(), 0755);
  std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe.string(), "update"};
  env["TREVOK_CONFIG_DIR"] = "/nonexistent/config";
  Proc p = run(argv, env);
  EXPECT_EQ(p.code, 2) << p.err;
  EXPECT_EQ(p.err.rfind("trevok: cannot replace " + exe.string() + ": ", 0), 0u) << p.err;
  EXPECT_NE(p.err.find("; run the update with the rights to write there (e.g. sudo), or reinstall trevok into a "
                       "directory you own\n"),
            std::string::npos)
      << p.err;
  expectUntouched();
}

// The background check as an interactive user sees it: a console on standard error.
TEST_F(ReleasedTest, BackgroundCheckNeverDelaysPastItsWindow) {
  env.erase("TREVOK_NO_UPDATE_CHECK");
  // A feed that answers after 3 seconds.
  httplib::Server slow;
  slow.Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    res.set_content(R"({"version":"v0.9.1","api_level":1})", "application/json");
  });
  int port = slow.bind_to_any_port("127.0.0.1");
  std::thread t([&] { slow.listen_after_bind(); });
  env["TREVOK_RELEASES_URL"] = "http://127.0.0.1:" + std::to_string(port);
  // script(1) gives the program a terminal for its standard error.
  if (::access("/usr/bin/script", X_OK) != 0) {
    slow.stop();
    t.join();
    GTEST_SKIP() << "script is not installed";
  }
  Proc p = run({"script", "-qec", exe.string() + " version", "/dev/null"}, env);
  slow.stop();
  t.join();
  EXPECT_EQ(p.code, 0) << p.out << p.err;
  EXPECT_LT(p.took, std::chrono::milliseconds(2900)) << "waited for the slow feed";
  EXPECT_EQ(p.out.find("available"), std::string::npos) << p.out;
  EXPECT_FALSE(fs::exists(home / "config/update-check.json"));
}

}  // namespace
}  // namespace trevok::testing
