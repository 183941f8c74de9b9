#include "ingest/ingest.h"

#include <algorithm>
#include <optional>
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

// The format of a report from its first bytes, or nothing when the bytes seen so far do
// not tell yet (`complete` says they are the whole report).
//
// Go before 1.24 writes "FAIL <pkg> [build failed]" (or "[setup failed]") lines into the
// JSON event stream, usually before the first event: such lines followed by an event
// still make a JSON report.
std::optional<std::string> detectPrefix(std::string_view data, bool complete) {
  static constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (!complete && data.size() < bom.size() && bom.substr(0, data.size()) == data) return {};
  data = skipBOM(data);
  size_t i = 0;
  while (i < data.size() && blank(data[i])) ++i;
  if (i == data.size()) return complete ? std::optional<std::string>("go-text") : std::nullopt;
  if (data[i] == '{') return "go-json";
  if (data[i] == '<') return "junit";
  bool sawFailure = false;
  size_t pos = i;
  while (pos < data.size()) {
    size_t lf = data.find('\n', pos);
    if (lf == std::string_view::npos && !complete) {
      // Only a line that starts like "FAIL" needs to be seen whole, and no longer than a
      // line may be.
      std::string_view part = trimBlanks(data.substr(pos));
      std::string_view fail = "FAIL";
      bool mayFail = part.substr(0, fail.size()) == fail.substr(0, std::min(part.size(), fail.size()));
      if (part.empty() || (mayFail && data.size() - pos < LineSource::kMaxLine)) return {};
      if (part.front() == '{') return sawFailure ? "go-json" : "go-text";
      return "go-text";
    }
    size_t end = lf == std::string_view::npos ? data.size() : lf;
    std::string_view line = trimBlanks(data.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (line.front() == '{') return sawFailure ? "go-json" : "go-text";
    gotest::PackageLine pl;
    if (!gotest::matchPackageLine(line, pl) || gotest::packageFailure(pl).empty()) {
      return "go-text";
    }
    sawFailure = true;
  }
  return complete ? std::optional<std::string>("go-text") : std::nullopt;
}

std::string_view tail(std::string_view s) {
  if (s.size() <= kMaxOutput) return s;
  s.remove_prefix(s.size() - kMaxOutput);
  while (!s.empty() && (static_cast<unsigned char>(s.front()) & 0xC0) == 0x80) s.remove_prefix(1);
  return s;
}

void checkFormat(const std::string& format) {
  if (format == "junit" || format == "go-json" || format == "go-text") return;
  std::string names;
  for (auto f : Formats) {
    if (!names.empty()) names += ' ';
    names += f;
  }
  throw Error("unknown format " + quote(format) + " (use [" + names + "])");
}

void truncateOutput(report::Result& x) {
  std::string_view kept = tail(x.Output);
  if (kept.size() != x.Output.size()) x.Output = std::string(kept);  // frees the rest
}

void truncateOutputs(report::Report& r) {
  for (auto& x : r.Results) truncateOutput(x);
}

}  // namespace

std::string Detect(std::string_view data) { return *detectPrefix(data, true); }

ParseResult Parse(std::istream& in, std::string_view format, std::string_view style) {
  return Parse(in, format, style, nullptr);
}

// Every format is parsed while the stream is read.
ParseResult Parse(std::istream& in, std::string_view format, std::string_view style, const FormatResultSink& sink) {
  ParseResult out;
  bool packageStyle = style != "name";
  Buffer start;
  try {
    bool automatic = format.empty() || format == "auto";
    if (automatic) {
      std::optional<std::string> detected;
      size_t chunk = size_t{64} << 10;
      while (!(detected = detectPrefix(start.view(), false))) {
        if (ReadSome(in, start, chunk) == 0) {
          detected = detectPrefix(start.view(), true);
          break;
        }
        chunk = start.size();  // each look at the start reads as much again
      }
      out.Format = *detected;
    } else {
      out.Format = std::string(format);
    }
    checkFormat(out.Format);
    try {
      if (out.Format == "junit") {
        out.Report = junit::parseStream(in, std::move(start), packageStyle);
      } else if (out.Format == "go-json") {
        report::ResultSink each;
        if (sink) {
          each = [&](report::Result&& r) {
            truncateOutput(r);
            sink(out.Format, std::move(r));
          };
        }
        out.Report = gotest::parseJSONStream(in, std::move(start), packageStyle, size_t{256} << 10, each);
      } else {
        out.Report = gotest::parseTextStream(in, std::move(start), packageStyle);
      }
    } catch (const Error& e) {
      throw Error::wrapf(e, "parse " + out.Format + ": %w");
    }
  } catch (const ReadFailure& f) {
    throw f.error;  // a read error is returned as it is
  }
  truncateOutputs(out.Report);
  if (sink) {
    for (auto& r : out.Report.Results) sink(out.Format, std::move(r));
    out.Report.Results = {};
  }
  return out;
}

ParseResult Parse(Buffer data, std::string_view format, std::string_view style) {
  ParseResult out;
  out.Format = format.empty() || format == "auto" ? Detect(data.view()) : std::string(format);
  checkFormat(out.Format);
  bool packageStyle = style != "name";
  try {
    if (out.Format == "junit") {
      out.Report = junit::Parse(std::move(data), packageStyle);
    } else if (out.Format == "go-json") {
      out.Report = gotest::ParseJSON(data, packageStyle);
    } else {
      out.Report = gotest::ParseText(data.view(), packageStyle);
    }
  } catch (const Error& e) {
    throw Error::wrapf(e, "parse " + out.Format + ": %w");
  }
  truncateOutputs(out.Report);
  return out;
}

std::string Source(std::string_view format) {
  if (format == "go-json" || format == "go-text") return "go-test";
  return std::string(format);
}

std::string Truncate(std::string_view output) { return std::string(tail(output)); }

}  // namespace trevok::ingest
