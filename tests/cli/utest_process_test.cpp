// utest as a real process: the report piped in while its writer is still producing it is
// copied to standard output before the input ends, and a reader of standard output that
// goes away stops the copy but not the upload. Also the child-process runner git goes
// through: its output, its failures and its time limit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "fake_server/fake_server.h"
#include "platform/child.h"
#include "seed_builder.h"
#include "testpaths.h"
#include "testutil.h"

namespace trevok {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// The built binary with its three standard streams on pipes held by the test.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // The program starts as a shell would start it: SIGPIPE ends it unless it says otherwise.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> argv{TREVOK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, TREVOK_BINARY, &fa, &attr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    for (int fd : {in_, out_, err_})
      if (fd >= 0) ::close(fd);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void write(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(in_, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    EXPECT_EQ(done, data.size());
  }
  void closeInput() { closeFd(in_); }
  void closeOutput() { closeFd(out_); }

  // Reads standard output until it holds at least n bytes, for at most 10 s.
  const std::string& outputOf(size_t n) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (out.size() < n && Clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      ssize_t got = ::read(out_, buf, sizeof buf);
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }
  // Reads what is left of both streams and waits for the exit; the exit code, or 128 and
  // the signal's number.
  int finish() {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int open = (out_ >= 0) + (err_ >= 0);
    if (out_ < 0) fds[0].fd = -1;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (open > 0 && Clock::now() < deadline) {
      if (::poll(fds, 2, 100) <= 0) continue;
      for (auto& f : fds) {
        if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
        char buf[65536];
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n <= 0) {
          f.fd = -1;
          --open;
          continue;
        }
        (f.fd == out_ ? out : err).append(buf, static_cast<size_t>(n));
      }
    }
    if (!reaped_) ::waitpid(pid_, &status_, 0);
    reaped_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  // Whether the process ends within the time (its status is kept for finish).
  bool endsWithin(std::chrono::milliseconds limit) {
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) return reaped_ = true;
      ::poll(nullptr, 0, 10);
    }
    return false;
  }
  void signal(int sig) { ::kill(pid_, sig); }

  std::string out, err;

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

class UtestProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // This test writes the pipe: a reader that goes away must not end the test itself.
    old_ = ::signal(SIGPIPE, SIG_IGN);
    server.start();
  }
  void TearDown() override { ::signal(SIGPIPE, old_); }
  std::map<std::string, std::string> env() {
    return {{"TREVOK_CONFIG_DIR", dir / "config"}, {"HOME", dir.path()},     {"PATH", "/usr/bin:/bin"},
            {"TREVOK_SERVER", server.url()},       {"TREVOK_PRODUCT", "p1"}, {"TREVOK_TOKEN", "tok"},
            {"TREVOK_NO_UPDATE_CHECK", "1"}};
  }
  size_t runsSent() {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.method == "POST" && r.path == "/api/v1/products/p1/test-runs";
    return n;
  }
  void (*old_)(int) = SIG_DFL;
  testutil::TempDir dir;
  fake::FakeServer server{
      testing::Seed()
          .user("tok", "u-ann", "ann")
          .product("p1", "Ledger")
          .testCase("tc1", "Adds", "automatic", {{"test_identifier", "example.com/demo/calc.TestAdd"}})
          .campaign("c1", "Beta", "active")};
  const std::string report = testutil::readFile(std::string(TREVOK_TEST_DATA) + "/ingest/go119-json.out");
};

TEST_F(UtestProcess, TheCopyArrivesWhileTheReportIsStillBeingWritten) {
  Child c({"utest", "--env", "linux"}, env());
  const size_t half = report.find('\n', report.size() / 2) + 1;
  c.write(report.substr(0, half));
  // The input is still open: what was written so far comes back as it is, and nothing has
  // been sent yet.
  EXPECT_EQ(c.outputOf(half), report.substr(0, half));
  EXPECT_EQ(runsSent(), 0u);
  c.write(report.substr(half));
  c.closeInput();
  EXPECT_EQ(c.finish(), 0) << c.err;
  EXPECT_EQ(c.err, "");
  ASSERT_EQ(c.out.substr(0, report.size()), report);
  EXPECT_THAT(c.out.substr(report.size()), StartsWith("\ntrevok: 16 tests parsed (8 passed, 7 failed, 1 skipped)\n"
                                                      "  error: example.com/demo/broken: build failed\n"));
  EXPECT_THAT(c.out, HasSubstr("trevok: recorded in campaign \"Beta\" [linux]: 1 updated, 0 unchanged\n"
                               "  PASSED  example.com/demo/calc.TestAdd (pending \u2192 passed)\n"));
  EXPECT_EQ(runsSent(), 1u);
}

TEST_F(UtestProcess, AReaderOfTheOutputThatGoesAwayStopsTheCopyNotTheUpload) {
  Child c({"utest", "--env", "linux", "--exit-code"}, env());
  const size_t part = report.find('\n', 4096) + 1;
  c.write(report.substr(0, part));
  ASSERT_EQ(c.outputOf(part), report.substr(0, part));
  c.closeOutput();
  // The next copy fails with a broken pipe; the rest is read and recorded all the same.
  c.write(report.substr(part));
  c.closeInput();
  EXPECT_EQ(c.finish(), 4) << c.err;  // tests failed: --exit-code decides, not SIGPIPE
  EXPECT_EQ(c.err, "");
  ASSERT_EQ(runsSent(), 1u);
  for (const auto& r : server.requests()) {
    if (r.method != "POST") continue;
    EXPECT_EQ(nlohmann::json::parse(r.body)["results"].size(), 16u);
  }
}

// An interrupt while a large run goes out as it is read ends the command at once, as a
// cancelled one, though its input is still open; the server, which never had the whole
// run, records nothing.
TEST_F(UtestProcess, AnInterruptWhileALargeRunGoesOutEndsItAtOnce) {
  Child c({"utest", "--env", "linux", "--quiet"}, env());
  std::string big;
  for (int i = 0; i < 20000; ++i) {
    big += "{\"Action\":\"pass\",\"Package\":\"ex/big\",\"Test\":\"TestItem" + std::to_string(i) +
           "\",\"Elapsed\":0.001}\n";
  }
  c.write(big);  // more than a megabyte of results: the upload has begun once they are read
  ::poll(nullptr, 0, 500);
  c.signal(SIGINT);
  ASSERT_TRUE(c.endsWithin(std::chrono::seconds(10))) << "still running with its input open";
  EXPECT_EQ(c.finish(), 2);
  EXPECT_EQ(c.err, "trevok: context canceled\n");
  EXPECT_EQ(runsSent(), 0u);
}

TEST(ChildProcess, OutputOnlyOfASuccessWithinTheLimit) {
  testutil::TempDir dir;
  EXPECT_EQ(platform::runForOutput({"sh", "-c", "pwd; echo err >&2"}, dir.path(), std::chrono::seconds(5)),
            dir.path() + "\n");
  EXPECT_EQ(platform::runForOutput({"sh", "-c", "echo partial; exit 3"}, dir.path(), std::chrono::seconds(5)),
            std::nullopt);
  EXPECT_EQ(platform::runForOutput({"no-such-program-here"}, dir.path(), std::chrono::seconds(5)), std::nullopt);
  EXPECT_EQ(platform::runForOutput({"cat"}, dir.path(), std::chrono::seconds(5)), "");  // stdin is /dev/null
  EXPECT_EQ(platform::runForOutput({"sh", "-c", "yes | head -c 100000"}, dir.path(), std::chrono::seconds(5), 10),
            "y\ny\ny\ny\ny\n");
  // A program still running at the limit is killed, also one that closed its output.
  for (const char* script : {"sleep 30", "exec >/dev/null; sleep 30"}) {
    auto start = Clock::now();
    EXPECT_EQ(platform::runForOutput({"sh", "-c", script}, dir.path(), std::chrono::milliseconds(300)), std::nullopt);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << script;
  }
}

}  // namespace
}  // namespace trevok
