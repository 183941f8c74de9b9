// trevok-fake-server: the fake Trevok server as its own process, for the demo and for
// tests that run the built binary. Prints "listening on URL" once it serves requests and
// stops on SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "fake_server/fake_server.h"

namespace {

// Returns 2 so that main can report the reason and leave in one statement. The exit codes stay
// distinct: 2 for bad arguments, 1 for an exception while loading or serving, 0 after a stop
// signal.
int usage(const char* why) {
  std::fprintf(stderr,
               "trevok-fake-server: %s\n"
               "usage: trevok-fake-server [--seed FILE] [--port N] [--https [--cert FILE --key FILE]] [--now TIME] "
               "[--log FILE]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string seedFile;
  trevok::fake::Options opts;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it again as an option. It is taken whatever it looks like: "--seed --https" makes "--https"
    // the file name.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string port;
    if (arg == "--seed") {
      if (!value(seedFile)) return usage("--seed needs a file");
    } else if (arg == "--port") {
      if (!value(port)) return usage("--port needs a number");
      try {
        size_t used = 0;
        // stoi stops at the first character that is no digit, so "80x" gives 80 with used = 2 of
        // 3; comparing used with the length rejects it. The throw below lands in the same catch as
        // stoi's own errors.
        opts.port = std::stoi(port, &used);
        if (used != port.size() || opts.port < 0 || opts.port > 65535) throw std::out_of_range(port);
      } catch (const std::exception&) {
        return usage("--port needs a number from 0 to 65535");
      }
    } else if (arg == "--https") {
      opts.https = true;
    } else if (arg == "--cert") {
      if (!value(opts.certFile)) return usage("--cert needs a file");
    } else if (arg == "--key") {
      if (!value(opts.keyFile)) return usage("--key needs a file");
    } else if (arg == "--now") {
      if (!value(opts.now)) return usage("--now needs a time");
    } else if (arg == "--log") {
      if (!value(opts.logFile)) return usage("--log needs a file");
    } else {
      return usage(("unknown argument " + arg).c_str());
    }
  }
  if ((opts.certFile.empty() != opts.keyFile.empty()) || (!opts.certFile.empty() && !opts.https))
    return usage("--cert and --key go together, with --https");

  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, writing to a connection the client has closed gives an error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);

  try {
    nlohmann::json seed = seedFile.empty() ? nlohmann::json::object() : trevok::fake::FakeServer::loadSeed(seedFile);
    trevok::fake::FakeServer server(std::move(seed), opts);
    server.start();
    // endl flushes, which matters when stdout is a pipe and the parent process waits for this
    // line.
    std::cout << "listening on " << server.url() << std::endl;
    int sig = 0;
    // A stop signal that came during start-up is still pending because it was blocked, so sigwait
    // returns at once for it.
    sigwait(&stopSignals, &sig);
    server.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trevok-fake-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
