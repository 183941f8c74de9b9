// Process entry: fills in closed standard descriptors, builds the IO record, arms signal
// cancellation and runs the command.
#include <cstdio>
#include <iostream>

#include "base/error.h"
#include "cli/run.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  trevok::platform::openClosedStandardStreams();
  std::ios::sync_with_stdio(false);
  auto ctx = trevok::Context::background();
  trevok::IO io;
  try {
    io = trevok::platform::processIO();
  } catch (const trevok::Error& e) {
    std::fprintf(stderr, "trevok: %s\n", e.what());
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  int code;
  {
    trevok::platform::SignalWatcher watcher(ctx);
    code = trevok::cli::Run(ctx, args, io);
  }
  std::cout.flush();
  std::cerr.flush();
  return code;
}
