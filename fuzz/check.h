// Properties every parsed report holds, whatever the input. A broken one stops the fuzzer
// like a crash does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/error.h"
#include "ingest/ingest.h"

namespace trevok::fuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

inline void checkReport(const ingest::report::Report& r) {
  for (const auto& x : r.Results) {
    require(x.Status == "passed" || x.Status == "failed" || x.Status == "skipped", "status");
    require(x.Output.size() <= ingest::kMaxOutput, "output capped");
    require(x.Output.empty() || x.Status == "failed", "output only for failures");
  }
}

inline std::string summary(const ingest::report::Report& r) {
  std::string s;
  for (const auto& x : r.Results) {
    s += x.Identifier + '\0' + x.Status + '\0' + x.Output + '\0' + std::to_string(x.DurationMS) + '\n';
  }
  for (const auto& e : r.Errors) s += e + '\n';
  return s;
}

// Parses in a format, from memory and from a stream; a parse error is a fine answer,
// anything else is not, and both ways must give the same answer.
inline void parseAndCheck(const uint8_t* data, size_t size, const char* format) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)ingest::Detect(bytes);
  std::string fromMemory, fromStream;
  try {
    auto res = ingest::Parse(ingest::Buffer(bytes), format, "package");
    require(res.Format == format, "format kept");
    checkReport(res.Report);
    fromMemory = summary(res.Report);
  } catch (const Error& e) {
    require(e.text().rfind(std::string("parse ") + format + ": ", 0) == 0, "error wrapped");
    fromMemory = "error: " + e.text();
  }
  std::istringstream in{std::string(bytes)};
  try {
    fromStream = summary(ingest::Parse(in, format, "package").Report);
  } catch (const Error& e) {
    fromStream = "error: " + e.text();
  }
  require(fromMemory == fromStream, "memory and stream agree");
}

// Detection reads a stream only as far as it needs: it must still pick what detection on
// the whole input picks.
inline void detectBothWays(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string whole = ingest::Detect(bytes);
  std::istringstream in{std::string(bytes)};
  try {
    require(ingest::Parse(in, "auto", "name").Format == whole, "stream detection agrees");
  } catch (const Error& e) {
    require(e.text().rfind("parse " + whole + ": ", 0) == 0, "stream detection agrees");
  }
}

}  // namespace trevok::fuzz
