// The two report formats of `go test`: the JSON event stream of `go test -json` and the
// verbose text of `go test -v`.
#pragma once

#include <istream>
#include <string_view>

#include "ingest/buffer.h"
#include "ingest/report/report.h"

namespace trevok::ingest::gotest {

// Reads test2json events. With packageStyle, identifiers are "pkg/path.TestName".
report::Report ParseJSON(std::istream& in, bool packageStyle);
report::Report ParseJSON(const Buffer& data, bool packageStyle);
report::Report ParseJSON(std::string_view data, bool packageStyle);

// Reads `go test -v` output.
report::Report ParseText(std::istream& in, bool packageStyle);
report::Report ParseText(std::string_view data, bool packageStyle);

// The same, reading a stream of which `start` holds the first bytes already read, through
// a window of `window` bytes. A read error is thrown as ReadFailure. With a sink, each
// JSON result is handed to it as soon as it is read (a result never changes once its test
// has ended) instead of being kept in the report.
report::Report parseJSONStream(std::istream& in, Buffer start, bool packageStyle, size_t window = size_t{256} << 10,
                               const report::ResultSink& sink = nullptr);
report::Report parseTextStream(std::istream& in, Buffer start, bool packageStyle, size_t window = size_t{256} << 10);

// The package summary line "ok|FAIL|?  <package> [rest]" of `go test`.
struct PackageLine {
  std::string_view verb;
  std::string_view package;
  std::string_view rest;  // empty or starting with white space
};
bool matchPackageLine(std::string_view line, PackageLine& out);

// For "FAIL <package> [build failed]" or "... [setup failed]": "build failed" or
// "setup failed"; empty for any other line. Go before 1.24 writes such lines as plain
// text even into a JSON event stream.
std::string_view packageFailure(const PackageLine& line);

}  // namespace trevok::ingest::gotest
