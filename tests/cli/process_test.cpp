// What only a real process shows: exit codes of the built binary, standard streams,
// interrupts, and files written with their permissions.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "fake_server/fake_server.h"
#include "seed_builder.h"
#include "testpaths.h"
#include "testutil.h"

extern char** environ;

namespace trevok {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct Proc {
  int code = -1;
  std::string out, err;
  std::chrono::milliseconds sinceInterrupt{0};  // from the interrupt to the exit
};

// Whether the process has a handler of its own for sig (Linux's /proc/PID/status).
bool catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
  }
  return false;
}

// How far a program has come, for the moment to interrupt it: the bytes of its standard
// output so far, and the time since it installed its handler for the signal.
struct Running {
  size_t out = 0;
  std::chrono::milliseconds sinceHandler{0};
};

// Runs the built binary with exactly the given environment and standard input; when
// interruptWhen is given, sends sig as soon as it holds, polled every 10 ms once the program
// has its handler for sig (a slow start, as under the sanitizers on a busy machine, must not
// meet the signal's default action), and kills the process should it still run 10 s later.
// With keepStdinOpen, standard input is a pipe that is never closed.
Proc runBinary(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& input = "", std::function<bool(const Running&)> interruptWhen = nullptr,
               bool keepStdinOpen = false, int sig = SIGINT) {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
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
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, TREVOK_BINARY, &fa, nullptr, cargv.data(), cenv.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!input.empty()) {
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  if (!keepStdinOpen) ::close(in[1]);
  std::thread interrupter;
  std::atomic<bool> exited{false};
  std::atomic<size_t> outBytes{0};
  auto signalled = std::chrono::steady_clock::now();
  if (interruptWhen) {
    interrupter = std::thread([&, pid] {
      for (int i = 0; i < 1000 && !exited && !catches(pid, sig); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const auto handled = std::chrono::steady_clock::now();
      auto running = [&] {
        return Running{outBytes, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - handled)};
      };
      while (!exited && !interruptWhen(running())) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      signalled = std::chrono::steady_clock::now();
      if (!exited) ::kill(pid, sig);
      for (int i = 0; i < 1000 && !exited; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!exited) ::kill(pid, SIGKILL);
    });
  }
  Proc p;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (auto& f : fds) {
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = ::read(f.fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(f.fd);
        f.fd = -1;
        --open;
        continue;
      }
      (f.fd == out[0] ? p.out : p.err).append(buf, static_cast<size_t>(n));
      outBytes = p.out.size();
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  exited = true;
  if (keepStdinOpen) ::close(in[1]);
  if (interrupter.joinable()) interrupter.join();
  p.sinceInterrupt = std::chrono::duration_cast<std::chrono::milliseconds>(end - signalled);
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return p;
}

// Runs the built binary as a shell would start it (SIGPIPE at its default action), with
// standard input closed when there is no input (as `<&-` leaves it), else a pipe given the input
// and kept open until the program ends; with outputGone, the reader of standard output has
// gone before the program writes. Killed should it still run after a minute.
Proc runWithStreams(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const std::optional<std::string>& input, bool outputGone = false) {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (input) {
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  } else {
    posix_spawn_file_actions_addclose(&fa, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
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
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, TREVOK_BINARY, &fa, &attr, cargv.data(), cenv.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  for (int fd : {in[0], out[1], err[1]}) ::close(fd);
  if (outputGone) ::close(out[0]);
  if (input) {
    EXPECT_EQ(::write(in[1], input->data(), input->size()), static_cast<ssize_t>(input->size()));
  }
  Proc p;
  pollfd fds[2] = {{outputGone ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = outputGone ? 1 : 2;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 100) <= 0) continue;
    for (auto& f : fds) {
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = ::read(f.fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(f.fd);
        f.fd = -1;
        --open;
        continue;
      }
      (f.fd == out[0] ? p.out : p.err).append(buf, static_cast<size_t>(n));
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  if (open > 0) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(in[1]);
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return p;
}

class ProcessTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() {
    return {{"TREVOK_CONFIG_DIR", dir / "config"}, {"HOME", dir.path()}, {"PATH", "/usr/bin:/bin"}};
  }
  testutil::TempDir dir;
};

TEST_F(ProcessTest, ExitCodesAndStreams) {
  Proc version = runBinary({"version"}, env());
  EXPECT_EQ(version.code, 0);
  EXPECT_THAT(version.out, StartsWith("Client:  v"));
  EXPECT_EQ(version.err, "");

  Proc help = runBinary({"help"}, env());
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, StartsWith("trevok \u2014 command line client for Trevok\n"));

  Proc yaml = runBinary({"-o", "yaml", "version"}, env());
  EXPECT_EQ(yaml.code, 1);
  EXPECT_EQ(yaml.out, "");
  EXPECT_EQ(yaml.err, "trevok: unknown output format \"yaml\" (want table, md or json)\n");

  Proc unknown = runBinary({"nosuch"}, env());
  EXPECT_EQ(unknown.code, 1);
  EXPECT_THAT(unknown.err, StartsWith("trevok: unknown command \"nosuch\"\n\n"));

  Proc none = runBinary({}, env());
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
}

TEST_F(ProcessTest, PipedLoginStoresAPrivateUserFile) {
  fake::FakeServer server(nlohmann::json::parse(R"({
    "users": [{"token": "tok-1", "user": {"id": "u1", "username": "ann"}}], "products": []})"));
  server.start();
  auto e = env();
  e["TREVOK_SERVER"] = server.url();
  Proc login = runBinary({"login"}, e, "tok-1\n");
  ASSERT_EQ(login.code, 0) << login.err;
  EXPECT_EQ(testutil::mode(dir / "config"), 0700u);
  EXPECT_EQ(testutil::mode(dir / "config/config.json"), 0600u);
  EXPECT_THAT(testutil::readFile(dir / "config/config.json"), HasSubstr("\"token\": \"tok-1\""));
  EXPECT_THAT(login.out + login.err, Not(HasSubstr("tok-1")));

  Proc rejected = runBinary({"login"}, e, "wrong\n");
  EXPECT_EQ(rejected.code, 2);
  EXPECT_THAT(testutil::readFile(dir / "config/config.json"), HasSubstr("\"token\": \"tok-1\""));
}

TEST_F(ProcessTest, InterruptDuringARetryWaitEndsAtOnce) {
  // Every attempt loses its connection and is retried after 0.5, 1 and 2 s; the interrupt
  // comes once the second attempt has failed, inside the one-second wait.
  fake::FakeServer server(nlohmann::json::parse(R"({"users": [], "products": []})"));
  server.start();
  fake::Scripted drop;
  drop.drop = true;
  server.script("GET", "/version", drop);
  auto e = env();
  e["TREVOK_SERVER"] = server.url();
  auto after = [&](size_t n) {
    return [&server, n](const Running&) {
      if (server.requests().size() < n) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));  // let the answer arrive
      return true;
    };
  };
  Proc dropped = runBinary({"version"}, e, "", after(2));
  EXPECT_LT(dropped.sinceInterrupt, std::chrono::milliseconds(700)) << dropped.err;
  EXPECT_EQ(dropped.code, 2);
  EXPECT_THAT(dropped.err, HasSubstr("trevok: context canceled\n"));
  EXPECT_EQ(server.requests().size(), 2u);

  // After an answer that asks to come back later, the interrupt ends the wait at once and
  // the command reports that answer.
  server.clearScripts();
  server.clearLog();
  server.script("GET", "/version", {503, {{"Retry-After", "30"}}, R"({"error":{"code":"busy","message":"busy"}})"});
  Proc busy = runBinary({"version"}, e, "", after(1));
  EXPECT_LT(busy.sinceInterrupt, std::chrono::seconds(2)) << busy.err;
  EXPECT_EQ(busy.code, 2);
  EXPECT_THAT(busy.err, HasSubstr("trevok: busy (busy, HTTP 503)\n"));
  EXPECT_EQ(server.requests().size(), 1u);  // the retry never went out
}

// With no request in flight nothing would see the cancellation: waiting for a piped token
// that never comes, the interrupt or termination ends the command at once, exit code 2,
// printed as the run loop prints a cancelled command.
TEST_F(ProcessTest, SignalWithNoRequestInFlightEndsTheCommand) {
  auto e = env();
  e["TREVOK_SERVER"] = "http://127.0.0.1:9";
  // By then the command waits for the token.
  auto soon = [](const Running& r) { return r.sinceHandler > std::chrono::milliseconds(300); };
  struct Case {
    std::vector<std::string> args;
    int sig;
    std::string err;
  } cases[] = {
      {{"login"}, SIGINT, "trevok: context canceled\n"},
      {{"login"}, SIGTERM, "trevok: context canceled\n"},
      {{"login", "-o", "json"}, SIGINT, "{\n  \"error\": {\n    \"message\": \"context canceled\"\n  }\n}\n"},
  };
  for (const auto& c : cases) {
    Proc p = runBinary(c.args, e, "", soon, true, c.sig);
    EXPECT_EQ(p.code, 2) << c.sig << p.err;
    EXPECT_EQ(p.err, c.err);
    EXPECT_EQ(p.out, "");
    EXPECT_LT(p.sinceInterrupt, std::chrono::seconds(2));
  }
}

// Whether a file whose name starts with prefix has been made in the folder that watch (a
// non-blocking inotify descriptor) watches, since the last look.
bool created(int watch, const std::string& prefix) {
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + at);
      if (e->len > 0 && std::string(e->name).rfind(prefix, 0) == 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return false;
}

// An interrupt while a document is written into the folder leaves no hidden temporary file.
TEST_F(ProcessTest, InterruptWhileExportingLeavesNoTemporaryFile) {
  nlohmann::json seed =
      testing::Seed().user("tok", "u-ann", "ann").product("p1", "Ledger").member("u-ann", "ann", "owner").build();
  // Large, so that writing it takes a while.
  seed["products"][0]["documents"] = {{{"identifier", "DOC-1"},
                                       {"title", "Big"},
                                       {"format", "markdown"},
                                       {"state", "current"},
                                       {"body", std::string(size_t{64} << 20, 'x')},
                                       {"revision", 1}}};
  fake::FakeServer server(seed);
  server.start();
  auto e = env();
  e["TREVOK_SERVER"] = server.url();
  e["TREVOK_TOKEN"] = "tok";
  e["TREVOK_PRODUCT"] = "p1";
  const std::string out = dir / "out";
  std::filesystem::create_directories(out);
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
  Proc p =
      runBinary({"export", "--documents", out}, e, "", [&](const Running&) { return created(watch, ".DOC-1.md."); });
  ::close(watch);
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.err, "trevok: context canceled\n");
  EXPECT_TRUE(std::filesystem::is_empty(out));  // no temporary file, and no DOC-1.md: cut short
}

// The token prompt turns the console's echo off; an interrupt there ends the command and
// turns the echo back on.
TEST_F(ProcessTest, InterruptAtTheTokenPromptRestoresTheEcho) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int console = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(console, 0);
  auto echoOn = [console] {
    termios t{};
    ::tcgetattr(console, &t);
    return (t.c_lflag & ECHO) != 0;
  };
  ASSERT_TRUE(echoOn());
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, console, 0);
  posix_spawn_file_actions_adddup2(&fa, err[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> envs{"TREVOK_CONFIG_DIR=" + (dir / "config"), "HOME=" + dir.path(),
                                "TREVOK_SERVER=http://127.0.0.1:9"};
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string bin = TREVOK_BINARY, cmd = "login";
  char* argv[] = {bin.data(), cmd.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, TREVOK_BINARY, &fa, nullptr, argv, cenv.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(err[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (echoOn() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(echoOn());  // the prompt is waiting
  ::kill(pid, SIGINT);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << text;
  EXPECT_THAT(text, ::testing::EndsWith("Personal access token: \ntrevok: context canceled\n"));
  EXPECT_TRUE(echoOn());
  ::close(console);
  ::close(master);
}

// An interrupt while a list is retried after lost connections is a cancellation (exit 2),
// not a usage error.
TEST_F(ProcessTest, InterruptDuringAListRetryIsACancellation) {
  fake::FakeServer server(nlohmann::json::parse(R"({
    "users": [{"token": "tok-1", "user": {"id": "u1", "username": "ann"}}],
    "products": [{"id": "p-1", "name": "Ledger"}]})"));
  server.start();
  fake::Scripted drop;
  drop.drop = true;
  server.script("GET", "/products/p-1/requirements", drop);
  auto e = env();
  e["TREVOK_SERVER"] = server.url();
  e["TREVOK_TOKEN"] = "tok-1";
  e["TREVOK_PRODUCT"] = "p-1";
  e["TREVOK_NO_UPDATE_CHECK"] = "1";
  auto dropped = [&server](const Running&) {
    for (const auto& r : server.requests()) {
      if (r.path == "/api/v1/products/p-1/requirements") {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // inside the first retry wait
        return true;
      }
    }
    return false;
  };
  Proc p = runBinary({"req", "list"}, e, "", dropped);
  EXPECT_EQ(p.code, 2) << p.err;
  EXPECT_EQ(p.err, "trevok: context canceled\n");
}

TEST_F(ProcessTest, OneConnectionForAllRequestsOfAnInvocation) {
  fake::FakeServer server(nlohmann::json::parse(R"({
    "users": [{"token": "tok-1", "user": {"id": "u1", "username": "ann"}}],
    "products": [{"id": "p-1", "name": "Ledger"}]})"));
  server.start();
  auto e = env();
  e["TREVOK_SERVER"] = server.url();
  e["TREVOK_TOKEN"] = "tok-1";
  e["TREVOK_PRODUCT"] = "p-1";
  Proc p = runBinary({"whoami"}, e);
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(ProcessTest, ToolServerEndsWithCodeZeroWhenTheHostClosesItsInput) {
  std::string input = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                      R"("capabilities":{},"clientInfo":{"name":"host","version":"1"}}})"
                      "\n"
                      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                      "\n"
                      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                      "\n";
  Proc p = runBinary({"mcp", "--read-only"}, env(), input);
  EXPECT_EQ(p.code, 0);
  EXPECT_EQ(p.err, "");
  // Nothing but the two answers, each one JSON line.
  std::vector<nlohmann::json> lines;
  size_t at = 0;
  for (size_t nl; (nl = p.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(nlohmann::json::parse(p.out.substr(at, nl - at)));
  }
  EXPECT_EQ(at, p.out.size());
  ASSERT_EQ(lines.size(), 2u) << p.out;
  EXPECT_EQ(lines[0]["id"], 1);
  EXPECT_EQ(lines[0]["result"]["serverInfo"]["name"], "trevok");
  EXPECT_EQ(lines[1]["id"], 2);
  EXPECT_TRUE(lines[1]["result"]["tools"].is_array());
}

// An interrupt or termination ends the tool server's session normally: the answers given so
// far stay, nothing is printed, the exit code is 0.
TEST_F(ProcessTest, ToolServerEndsWithCodeZeroOnInterrupt) {
  std::string input = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                      R"("capabilities":{},"clientInfo":{"name":"host","version":"1"}}})"
                      "\n";
  for (int sig : {SIGINT, SIGTERM}) {
    // Once the first answer is out, the server is in its session.
    auto answered = [](const Running& r) { return r.out > 0; };
    Proc p = runBinary({"mcp"}, env(), input, answered, true, sig);
    EXPECT_EQ(p.code, 0) << sig << p.err;
    EXPECT_EQ(p.err, "") << sig;
    EXPECT_EQ(nlohmann::json::parse(p.out)["id"], 1) << sig;
    EXPECT_LT(p.sinceInterrupt, std::chrono::seconds(2)) << sig;
  }
}

// With standard input closed, reading it finds an empty input: the tool server ends at
// once, as when the host closes its input, and utest finds no test results. No descriptor
// the program opens itself is taken for standard input.
TEST_F(ProcessTest, ClosedStandardInputReadsAsEmpty) {
  fake::FakeServer server(nlohmann::json::parse(R"({
    "users": [{"token": "tok-1", "user": {"id": "u1", "username": "ann"}}],
    "products": [{"id": "p-1", "name": "Ledger"}]})"));
  server.start();
  auto e = env();
  e["TREVOK_SERVER"] = server.url();
  e["TREVOK_TOKEN"] = "tok-1";
  e["TREVOK_PRODUCT"] = "p-1";
  e["TREVOK_NO_UPDATE_CHECK"] = "1";
  Proc mcp = runWithStreams({"mcp"}, e, std::nullopt);
  EXPECT_EQ(mcp.code, 0) << mcp.err;
  EXPECT_EQ(mcp.out, "");
  EXPECT_EQ(mcp.err, "");
  Proc utest = runWithStreams({"utest", "--env", "linux"}, e, std::nullopt);
  EXPECT_EQ(utest.code, 1) << utest.err;
  EXPECT_EQ(utest.out, "");
  EXPECT_THAT(utest.err, HasSubstr("stdin: parse go-text: no test results found"));
}

// A host that stops reading the tool server's answers: the failed write ends the server with
// its message and exit code 2, not by SIGPIPE.
TEST_F(ProcessTest, ToolServerWhoseReaderIsGoneEndsWithAWriteError) {
  std::string input = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                      R"("capabilities":{},"clientInfo":{"name":"host","version":"1"}}})"
                      "\n";
  // The test writes the program's input: a program gone first must not end the test.
  auto old = ::signal(SIGPIPE, SIG_IGN);
  Proc p = runWithStreams({"mcp"}, env(), input, true);
  ::signal(SIGPIPE, old);
  EXPECT_EQ(p.code, 2) << p.err;
  EXPECT_EQ(p.err, "trevok: writing standard output failed\n");
}

}  // namespace
}  // namespace trevok
