// Test report ingestion: detects the format of a report (go test JSON events, go test
// verbose text, JUnit XML), hands it to its parser and caps the kept output.
#pragma once

#include <array>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "ingest/buffer.h"
#include "ingest/report/report.h"

namespace trevok::ingest {

// The accepted format names, in this order; "auto" is resolved by Detect.
inline constexpr std::array<std::string_view, 4> Formats = {"auto", "go-json", "go-text", "junit"};

// The most output kept per result.
inline constexpr size_t kMaxOutput = 65536;

// "go-json", "junit" or "go-text", from the first bytes of a report.
std::string Detect(std::string_view data);

struct ParseResult {
  report::Report Report;
  std::string Format;  // the format used, after detection
};

// Reads the whole report and parses it in the given format ("" or "auto" detects it).
// Every style but "name" builds package-qualified identifiers. Outputs are truncated.
ParseResult Parse(std::istream& in, std::string_view format, std::string_view style);
// The same, handing each result (its output already cut) to sink instead of keeping it:
// a go-json result as soon as it is read, the results of the other formats once the
// whole report is read. format names the report's format, after detection.
using FormatResultSink = std::function<void(const std::string& format, report::Result&&)>;
ParseResult Parse(std::istream& in, std::string_view format, std::string_view style, const FormatResultSink& sink);
ParseResult Parse(Buffer data, std::string_view format, std::string_view style);

// "go-test" for the two Go formats, the name itself otherwise.
std::string Source(std::string_view format);

// At most the last kMaxOutput bytes of an output, starting at a character boundary.
std::string Truncate(std::string_view output);

}  // namespace trevok::ingest
