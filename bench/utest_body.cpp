// Prints the size in bytes of the body `trevok utest` uploads for a report, given the
// environment, revision and branch it is run with: the measure of the utest benchmark's
// memory target.
//
//   trevok_utest_body <report file> <environment> <revision> <branch>
#include <cstdio>
#include <fstream>

#include "base/error.h"
#include "client/records.h"
#include "ingest/ingest.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <report file> <environment> <revision> <branch>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  try {
    auto parsed = trevok::ingest::Parse(in, "auto", "package");
    trevok::client::TestRun run{.Source = trevok::ingest::Source(parsed.Format),
                                .Environment = argv[2],
                                .Revision = argv[3],
                                .Branch = argv[4]};
    for (auto& r : parsed.Report.Results) {
      run.Results.push_back({std::move(r.Identifier), std::move(r.Status), std::move(r.Output), r.DurationMS});
    }
    std::printf("%zu\n", trevok::client::encodeTestRun(run).size());
  } catch (const trevok::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
