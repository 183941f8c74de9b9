// Writes large deterministic test reports for the ingest benchmark: the same kind of CI
// run (many packages, tests with subtests and log lines, a few failures and skips) as
// go test -json events, go test -v text or JUnit XML, until the output reaches a size.
// The format "seed" writes a seed of the fake server instead: token "bench-token", product
// "bench" with an active campaign and an automatic test case for every top-level test of
// the go-json report of that size, as after `trevok test sync`.
//
//   trevok_gen_reports <go-json|go-text|junit|seed> <megabytes> <file>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: the same sequence on every machine.
struct Rand {
  uint64_t s;
  // The state moves by a fixed odd step and wraps modulo 2^64; the mixing works on a copy, so the
  // output never feeds back into the state.
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Needs n above zero, since it is the divisor. The result is 0 to n - 1 and uses up exactly one
  // draw.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// The first ten words also form test names in makePackage, so they must start with a lowercase
// ASCII letter and hold no slash. The later ones bring quotes, a tab, markup characters and
// multi-byte UTF-8 to exercise the escaping. None may contain "]]>", because junit writes log
// lines raw into CDATA.
const char* const kWords[] = {
    "request",  "handler", "cache",           "miss",  "hit",          "retry",          "user",        "order",
    "latency",  "ms",      "queue",           "flush", "shard",        "token",          "commit",      "rollback",
    "snapshot", "lease",   "timeout",         "ok",    "\"quoted\"",   "tab\tseparated", "caf\xc3\xa9", "<tag>",
    "a&b",      "50%",     "path/to/file.go", "0x1f",  "\xe2\x86\x92", "status=200"};

struct Test {
  std::string name;
  char status;  // 'p', 'f', 's'
  double seconds;
  // Lines are stored without their newline; each writer adds it.
  std::vector<std::string> logs;
  // Keeps the four-space indent of a log line, which junit cuts off again.
  std::string failure;  // message of a failed test
};

struct Package {
  std::string path;
  std::vector<Test> tests;  // subtests follow their parent, named parent/sub
  double seconds;
  bool failed;
};

std::string logLine(Rand& r, const std::string& file) {
  std::string s = "    " + file + ":" + std::to_string(10 + r.below(400)) + ":";
  int n = 4 + r.below(10);
  for (int i = 0; i < n; ++i) {
    s += ' ';
    s += kWords[r.below(sizeof kWords / sizeof kWords[0])];
  }
  return s;
}

// Everything random in a package comes from r, so one more or one fewer draw here shifts every
// later test and package. The seed format depends on this: it must meet the same packages as the
// go-json report.
Package makePackage(Rand& r, int index) {
  Package p;
  // Service numbers repeat after 97 packages while the module number keeps the path unique: index
  // 100 gives service3 and module100.
  p.path = "example.com/platform/service" + std::to_string(index % 97) + "/internal/module" + std::to_string(index);
  p.failed = false;
  p.seconds = 0;
  std::string file = "module" + std::to_string(index) + "_test.go";
  int tests = 5 + r.below(30);
  for (int t = 0; t < tests; ++t) {
    std::string name = "Test" + std::string(kWords[r.below(10)]) + "_" + std::to_string(t);
    // Position 4 is the first letter after "Test", and subtracting 32 makes it a capital:
    // "Testcache_3" becomes "TestCache_3". The suffix t keeps names unique within the package even
    // when a word repeats.
    name[4] = static_cast<char>(name[4] - 32);
    // About one test in four gets subtests, between 2 and 7 of them.
    int subs = r.below(4) == 0 ? 2 + r.below(6) : 0;
    // Round -1 is the parent itself, so a test without subtests still passes through once and a
    // parent always precedes its cases.
    for (int s = -1; s < subs; ++s) {
      Test x;
      x.name = s < 0 ? name : name + "/case_" + std::to_string(s);
      int roll = r.below(100);
      // Rolls 0 and 1 fail, 2 to 4 skip, the other 95 pass. Each subtest rolls for itself,
      // independently of its parent.
      x.status = roll < 2 ? 'f' : roll < 5 ? 's' : 'p';
      x.seconds = r.below(5000) / 1000.0;
      int logs = r.below(12);
      for (int l = 0; l < logs; ++l) x.logs.push_back(logLine(r, file));
      if (x.status == 'f') {
        x.failure = "    " + file + ":" + std::to_string(10 + r.below(400)) + ": got " + std::to_string(r.below(1000)) +
                    ", want " + std::to_string(r.below(1000));
        // The message also joins the log, so the text and JSON writers show it without looking at
        // the failure field.
        x.logs.push_back(x.failure);
        p.failed = true;
      }
      if (x.status == 's') x.logs.push_back("    " + file + ": skipped: needs a database");
      p.seconds += x.seconds;
      p.tests.push_back(std::move(x));
    }
  }
  return p;
}

void jsonString(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The clock counts nanoseconds and advances 12345 per call, so the first event is stamped
// 10:00:00.000012345. The hour is fixed, and the minutes wrap to zero after about 291 million
// events.
std::string stamp(uint64_t& clock) {
  clock += 12345;
  char buf[64];
  std::snprintf(buf, sizeof buf, "2024-05-01T10:%02" PRIu64 ":%02" PRIu64 ".%09" PRIu64 "Z",
                static_cast<uint64_t>((clock / 60000000000u) % 60), static_cast<uint64_t>((clock / 1000000000u) % 60),
                static_cast<uint64_t>(clock % 1000000000u));
  return buf;
}

// A null test, output or elapsed leaves its key out; a null test thus marks an event of the
// package as a whole.
void event(std::string& out, uint64_t& clock, const char* action, const std::string& pkg, const std::string* test,
           const std::string* output, const double* elapsed) {
  out += "{\"Time\":\"" + stamp(clock) + "\",\"Action\":\"" + action + "\",\"Package\":";
  jsonString(out, pkg);
  if (test != nullptr) {
    out += ",\"Test\":";
    jsonString(out, *test);
  }
  if (elapsed != nullptr) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ",\"Elapsed\":%g", *elapsed);
    out += buf;
  }
  if (output != nullptr) {
    out += ",\"Output\":";
    jsonString(out, *output);
  }
  out += "}\n";
}

const char* verb(char status) { return status == 'f' ? "FAIL" : status == 's' ? "SKIP" : "PASS"; }

// Each test gives its run event, its output lines, the result line and last the closing action
// with the elapsed time. The package's own events follow once all tests are closed.
void goJSON(std::string& out, const Package& p, uint64_t& clock) {
  for (const Test& t : p.tests) {
    event(out, clock, "run", p.path, &t.name, nullptr, nullptr);
    std::string line = "=== RUN   " + t.name + "\n";
    event(out, clock, "output", p.path, &t.name, &line, nullptr);
    for (const auto& l : t.logs) {
      line = l + "\n";
      event(out, clock, "output", p.path, &t.name, &line, nullptr);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, " (%.2fs)\n", t.seconds);
    line = std::string("--- ") + verb(t.status) + ": " + t.name + buf;
    event(out, clock, "output", p.path, &t.name, &line, nullptr);
    const char* action = t.status == 'f' ? "fail" : t.status == 's' ? "skip" : "pass";
    event(out, clock, action, p.path, &t.name, nullptr, &t.seconds);
  }
  std::string line = p.failed ? "FAIL\n" : "PASS\n";
  event(out, clock, "output", p.path, nullptr, &line, nullptr);
  char buf[64];
  std::snprintf(buf, sizeof buf, "\t%.3fs\n", p.seconds);
  line = (p.failed ? "FAIL\t" : "ok  \t") + p.path + buf;
  event(out, clock, "output", p.path, nullptr, &line, nullptr);
  event(out, clock, p.failed ? "fail" : "pass", p.path, nullptr, nullptr, &p.seconds);
}

// Writes the same text that goJSON spreads over its Output fields, so a change to a line's layout
// belongs in both.
void goText(std::string& out, const Package& p) {
  for (const Test& t : p.tests) {
    out += "=== RUN   " + t.name + "\n";
    for (const auto& l : t.logs) out += l + "\n";
    char buf[64];
    std::snprintf(buf, sizeof buf, " (%.2fs)\n", t.seconds);
    out += std::string("--- ") + verb(t.status) + ": " + t.name + buf;
  }
  out += p.failed ? "FAIL\n" : "PASS\n";
  char buf[64];
  std::snprintf(buf, sizeof buf, "\t%.3fs\n", p.seconds);
  out += (p.failed ? "FAIL\t" : "ok  \t") + p.path + buf;
}

void xmlText(std::string& out, const std::string& s) {
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// Like a go test -> JUnit converter or pytest with captured output: a suite per package,
// the log lines of each test as its system-out.
void junit(std::string& out, const Package& p) {
  int failures = 0, skipped = 0;
  for (const Test& t : p.tests) {
    failures += t.status == 'f';
    skipped += t.status == 's';
  }
  char buf[160];
  // The buffer starts with the quote that closes the name attribute. The path is appended
  // separately, so only numbers need to fit in the fixed size.
  std::snprintf(buf, sizeof buf, "\" tests=\"%zu\" failures=\"%d\" skipped=\"%d\" time=\"%.3f\">\n", p.tests.size(),
                failures, skipped, p.seconds);
  out += "  <testsuite name=\"" + p.path + buf;
  for (const Test& t : p.tests) {
    std::snprintf(buf, sizeof buf, "\" time=\"%.3f\"", t.seconds);
    out += "    <testcase classname=\"" + p.path + "\" name=\"";
    xmlText(out, t.name);
    out += buf;
    // Only a passed test can have an empty log, as makePackage adds a line to every failed or
    // skipped one.
    if (t.status == 'p' && t.logs.empty()) {
      out += "/>\n";
      continue;
    }
    out += ">\n";
    if (t.status == 'f') {
      out += "      <failure message=\"";
      // Drops the four-space indent. substr throws on a text shorter than that, so a failed test
      // must carry its message.
      xmlText(out, t.failure.substr(4));
      out += "\" type=\"\">";
      for (const auto& l : t.logs) {
        xmlText(out, l);
        out += '\n';
      }
      out += "</failure>\n";
    } else if (t.status == 's') {
      out += "      <skipped message=\"needs a database\"/>\n";
    }
    if (!t.logs.empty()) {
      out += "      <system-out><![CDATA[";
      for (const auto& l : t.logs) out += l + "\n";
      out += "]]></system-out>\n";
    }
    out += "    </testcase>\n";
  }
  out += "  </testsuite>\n";
}

// The test cases of a package for the seed: its top-level tests, package style.
void seedTestCases(std::string& out, const Package& p, bool& first) {
  for (const Test& t : p.tests) {
    // A slash occurs only in subtest names.
    if (t.name.find('/') != std::string::npos) continue;
    // The comma goes before each entry but the first. The flag belongs to the caller because the
    // array runs on across packages.
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"title\":";
    jsonString(out, t.name);
    out += ",\"execution_mode\":\"automatic\",\"test_identifier\":";
    jsonString(out, p.path + "." + t.name);
    out += "}";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <go-json|go-text|junit|seed> <megabytes> <file>\n", argv[0]);
    return 2;
  }
  std::string format = argv[1];
  if (format != "go-json" && format != "go-text" && format != "junit" && format != "seed") {
    std::fprintf(stderr, "unknown format %s\n", argv[1]);
    return 2;
  }
  // Megabytes are decimal. Text that is not a number reads as 0, which yields no packages, only
  // the format's opening and closing text if it has any.
  uint64_t limit = std::strtoull(argv[2], nullptr, 10) * 1000000ull;
  FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  Rand r{42};
  uint64_t clock = 0, written = 0;
  std::string out;
  if (format == "junit") out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  if (format == "seed") {
    out =
        "{\"users\": [{\"token\": \"bench-token\", \"user\": {\"id\": \"u-bench\", \"username\": \"ci\"}}],\n"
        "\"products\": [{\"id\": \"bench\", \"name\": \"Bench\",\n"
        "\"campaigns\": [{\"id\": \"c-nightly\", \"name\": \"Nightly\", \"status\": \"active\"}],\n"
        "\"test_cases\": [";
  }
  // The seed follows the go-json report of the same size, package by package.
  std::string report;
  uint64_t reportSize = 0;
  bool first = true;
  // The size is tested between whole packages, so the output passes the limit by up to one package
  // plus closing tags. Flushed bytes and those still in out count together. For the seed the
  // measure is the go-json text, so both formats stop after the same package.
  for (int i = 0; (format == "seed" ? reportSize : written + out.size()) < limit; ++i) {
    Package p = makePackage(r, i);
    if (format == "go-json") goJSON(out, p, clock);
    if (format == "go-text") goText(out, p);
    if (format == "junit") junit(out, p);
    if (format == "seed") {
      // Built only to be measured, then dropped; the seed itself is much smaller than the report
      // it matches.
      goJSON(report, p, clock);
      reportSize += report.size();
      report.clear();
      seedTestCases(out, p, first);
    }
    // Flushing past 1 MiB keeps memory small however large the report.
    if (out.size() > (1u << 20)) {
      written += std::fwrite(out.data(), 1, out.size(), f);
      out.clear();
    }
  }
  if (format == "junit") out += "</testsuites>\n";
  // Closes, in order, the test cases, the product, the product list and the whole object.
  if (format == "seed") out += "\n]}]}\n";
  written += std::fwrite(out.data(), 1, out.size(), f);
  if (std::fclose(f) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
