// Recognisers for the lines `go test` prints, written out by hand rather than as regular
// expressions because every line of a large report passes through them.
#include "ingest/gotest/lines.h"

namespace trevok::ingest::gotest {

namespace {

// White space as RE2's \s sees it (no vertical tab).
bool reSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && reSpace(s[i])) ++i;
  return i;
}

size_t skipNonSpace(std::string_view s, size_t i) {
  while (i < s.size() && !reSpace(s[i])) ++i;
  return i;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ^=== (RUN|PAUSE|CONT|NAME)\s+(\S+)
bool matchRunLine(std::string_view line, RunLine& out) {
  if (!startsWith(line, "=== ")) return false;
  std::string_view rest = line.substr(4);
  static constexpr std::string_view verbs[] = {"RUN", "PAUSE", "CONT", "NAME"};
  for (auto verb : verbs) {
    if (!startsWith(rest, verb)) continue;
    size_t i = verb.size();
    size_t nameStart = skipSpace(rest, i);
    if (nameStart == i) return false;
    size_t nameEnd = skipNonSpace(rest, nameStart);
    if (nameEnd == nameStart) return false;
    out.verb = verb;
    out.name = rest.substr(nameStart, nameEnd - nameStart);
    return true;
  }
  return false;
}

// ^(\s*)--- (PASS|FAIL|SKIP): (\S+) \(([0-9.]+)s\)
bool matchResultLine(std::string_view line, ResultLine& out) {
  size_t i = skipSpace(line, 0);
  std::string_view s = line.substr(i);
  if (!startsWith(s, "--- ") || s.size() < 10 || s[8] != ':' || s[9] != ' ') return false;
  std::string_view verb = s.substr(4, 4);
  if (verb != "PASS" && verb != "FAIL" && verb != "SKIP") return false;
  size_t nameStart = 10;
  size_t nameEnd = skipNonSpace(s, nameStart);
  if (nameEnd == nameStart) return false;
  // A name cannot contain white space, so the name is the whole run of non-space.
  if (nameEnd + 2 > s.size() || s[nameEnd] != ' ' || s[nameEnd + 1] != '(') return false;
  size_t numStart = nameEnd + 2;
  size_t numEnd = numStart;
  while (numEnd < s.size() && ((s[numEnd] >= '0' && s[numEnd] <= '9') || s[numEnd] == '.')) {
    ++numEnd;
  }
  if (numEnd == numStart || numEnd + 2 > s.size() || s[numEnd] != 's' || s[numEnd + 1] != ')') {
    return false;
  }
  out.verb = verb;
  out.name = s.substr(nameStart, nameEnd - nameStart);
  out.seconds = s.substr(numStart, numEnd - numStart);
  return true;
}

// ^(ok|FAIL|\?)\s+(\S+)(\s+.*)?$
bool matchPackageLine(std::string_view line, PackageLine& out) {
  std::string_view verb;
  if (startsWith(line, "ok")) {
    verb = line.substr(0, 2);
  } else if (startsWith(line, "FAIL")) {
    verb = line.substr(0, 4);
  } else if (startsWith(line, "?")) {
    verb = line.substr(0, 1);
  } else {
    return false;
  }
  size_t pkgStart = skipSpace(line, verb.size());
  if (pkgStart == verb.size()) return false;
  size_t pkgEnd = skipNonSpace(line, pkgStart);
  if (pkgEnd == pkgStart) return false;
  // What follows the package is either nothing or starts with white space: the package
  // ends at the first white space.
  out.verb = verb;
  out.package = line.substr(pkgStart, pkgEnd - pkgStart);
  out.rest = line.substr(pkgEnd);
  return true;
}

std::string_view packageFailure(const PackageLine& line) {
  if (line.verb != "FAIL") return {};
  if (line.rest.find("[build failed]") != std::string_view::npos) return "build failed";
  if (line.rest.find("[setup failed]") != std::string_view::npos) return "setup failed";
  return {};
}

bool isFrame(std::string_view output) {
  size_t i = 0;
  while (i < output.size() && output[i] == ' ') ++i;
  std::string_view s = output.substr(i);
  static constexpr std::string_view frames[] = {"=== RUN",   "=== PAUSE", "=== CONT", "=== NAME",
                                                "--- PASS:", "--- FAIL:", "--- SKIP:"};
  for (auto f : frames) {
    if (startsWith(s, f)) return true;
  }
  return false;
}

}  // namespace trevok::ingest::gotest
