// Drives the run loop in-process with string streams and a fake environment. The waits
// between retries are recorded, never slept.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "testutil.h"

namespace trevok::testing {

struct Result {
  int code = -1;
  std::string out;
  std::string err;
  std::vector<std::chrono::nanoseconds> waits;  // between retries of server requests, in order
};

struct Invocation {
  std::map<std::string, std::string> env;
  std::string cwd;
  std::string stdinData;
  bool stdinIsTTY = false;
  std::function<std::string()> readSecret;
  bool stderrIsTTY = false;
  std::string executable = "/usr/local/bin/trevok";
  std::string version;  // the client version; empty: the built-in one

  Result run(const std::vector<std::string>& args, const cli::CommandTree& tree = cli::commands) const {
    std::istringstream in(stdinData);
    std::ostringstream out, err;
    IO io;
    io.Stdin = &in;
    io.Stdout = &out;
    io.Stderr = &err;
    auto vars = env;
    io.Getenv = [vars](const std::string& k) {
      auto it = vars.find(k);
      return it == vars.end() ? std::string() : it->second;
    };
    io.Cwd = cwd;
    io.StdinIsTTY = stdinIsTTY;
    io.ReadSecret = readSecret;
    io.StderrIsTTY = stderrIsTTY;
    io.Executable = [exe = executable] { return exe; };
    io.Version = version;
    auto waits = std::make_shared<std::vector<std::chrono::nanoseconds>>();
    io.Wait = [waits](const Ctx& ctx, std::chrono::nanoseconds d) {
      waits->push_back(d);
      return !ctx->cancelled();
    };
    Result r;
    r.code = cli::runWith(Context::background(), args, io, tree);
    r.out = out.str();
    r.err = err.str();
    r.waits = *waits;
    return r;
  }
};

// An invocation in its own temporary directory with its own user config directory.
struct Sandbox {
  testutil::TempDir dir;
  Invocation inv;
  Sandbox() {
    inv.cwd = dir.path();
    inv.env["TREVOK_CONFIG_DIR"] = dir / "userconfig";
  }
  Result run(const std::vector<std::string>& args, const cli::CommandTree& tree = cli::commands) const {
    return inv.run(args, tree);
  }
};

}  // namespace trevok::testing
