#include "ingest/ingest.h"

#include <utility>

#include "base/error.h"
#include "base/quote.h"
#include "ingest/gotest/gotest.h"
#include "ingest/junit/junit.h"
#include "ingest/scan.h"

namespace trevok::ingest {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Go before 1.24 writes "FAIL <pkg> [build failed]" (or "[setup failed]") lines into the
// JSON event stream, usually before the first event. Such lines followed by an event
// still make a JSON report.
bool failureLinesThenEvent(std::string_view data) {
  bool sawFailure = false;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t lf = data.find('\n', pos);
    size_t end = lf == std::string_view::npos ? data.size() : lf;
    std::string_view line = trimBlanks(data.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (line.front() == '{') return sawFailure;
    gotest::PackageLine pl;
    if (!gotest::matchPackageLine(line, pl) || gotest::packageFailure(pl).empty()) return false;
    sawFailure = true;
  }
  return false;
}

std::string_view tail(std::string_view s) {
  if (s.size() <= kMaxOutput) return s;
  s.remove_prefix(s.size() - kMaxOutput);
  while (!s.empty() && (static_cast<unsigned char>(s.front()) & 0xC0) == 0x80) s.remove_prefix(1);
  return s;
}

report::Report parseAs(const std::string& format, Buffer data, bool packageStyle) {
  if (format == "junit") return junit::Parse(std::move(data), packageStyle);
  if (format == "go-json") return gotest::ParseJSON(data, packageStyle);
  return gotest::ParseText(data.view(), packageStyle);
}

}  // namespace

std::string Detect(std::string_view data) {
  data = skipBOM(data);
  size_t i = 0;
  while (i < data.size() && blank(data[i])) ++i;
  if (i < data.size() && data[i] == '{') return "go-json";
  if (i < data.size() && data[i] == '<') return "junit";
  if (i < data.size() && failureLinesThenEvent(data.substr(i))) return "go-json";
  return "go-text";
}

ParseResult Parse(std::istream& in, std::string_view format, std::string_view style) {
  Buffer data = ReadAll(in);  // a read error goes up as it is
  return Parse(std::move(data), format, style);
}

ParseResult Parse(Buffer data, std::string_view format, std::string_view style) {
  ParseResult out;
  out.Format = format.empty() || format == "auto" ? Detect(data.view()) : std::string(format);
  if (out.Format != "junit" && out.Format != "go-json" && out.Format != "go-text") {
    std::string names;
    for (auto f : Formats) names += (names.empty() ? "" : " ") + std::string(f);
    throw Error("unknown format " + quote(out.Format) + " (use [" + names + "])");
  }
  try {
    out.Report = parseAs(out.Format, std::move(data), style != "name");
  } catch (const Error& e) {
    throw Error::wrapf(e, "parse " + out.Format + ": %w");
  }
  for (auto& r : out.Report.Results) {
    std::string_view kept = tail(r.Output);
    if (kept.size() != r.Output.size()) r.Output = std::string(kept);  // frees the rest
  }
  return out;
}

std::string Source(std::string_view format) {
  if (format == "go-json" || format == "go-text") return "go-test";
  return std::string(format);
}

std::string Truncate(std::string_view output) { return std::string(tail(output)); }

}  // namespace trevok::ingest
