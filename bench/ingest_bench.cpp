// Parses one report file the way the utest command will (read whole through a stream,
// then parse) and prints what it found, so that the work cannot be optimised away.
//
//   trevok_ingest_bench <format> <file>
#include <cstdio>
#include <fstream>

#include "base/error.h"
#include "ingest/ingest.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <format> <file>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::perror(argv[2]);
    return 1;
  }
  try {
    auto res = trevok::ingest::Parse(in, argv[1], "package");
    size_t failed = 0, output = 0;
    for (const auto& r : res.Report.Results) {
      failed += r.Status == "failed";
      output += r.Output.size();
    }
    std::printf("%s: %zu results, %zu failed, %zu error lines, %zu output bytes\n", res.Format.c_str(),
                res.Report.Results.size(), failed, res.Report.Errors.size(), output);
  } catch (const trevok::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
