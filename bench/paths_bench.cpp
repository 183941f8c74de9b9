// Each faster path the program keeps, measured beside the plain path it stands in for, on
// inputs of the sizes the program meets: a benchmark named "<pair>/fast" has its reference
// in "<pair>/plain" (bench/bench_paths.sh prints the ratios). Before measuring, each pair
// is checked to give the same result on its input, so that a figure is never bought with a
// wrong answer.
//
//   trevok_paths_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ondemand.h"
#include "base/text.h"
#include "base/utf8.h"
#include "client/records.h"
#include "ingest/buffer.h"
#include "ingest/ingest.h"
#include "output/output.h"

namespace {

using namespace trevok;  // NOLINT(google-build-using-namespace): a program of its own

// The benchmark refuses to measure a pair whose paths disagree.
void expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "trevok_paths_bench: %s\n", what);
  std::exit(1);
}

// splitmix64: the same inputs on every machine and every run.
struct Rand {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// An id as the fake server makes them.
std::string uuid(Rand& r) {
  const uint64_t a = r.next(), b = r.next();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-%04x-%012" PRIx64, static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)), static_cast<uint64_t>(b & 0xffffffffffffULL));
  return buf;
}

std::string stamp(Rand& r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2024-%02d-%02dT%02d:%02d:%02dZ", 1 + r.below(12), 1 + r.below(28), r.below(24),
                r.below(60), r.below(60));
  return buf;
}

// ---------------------------------------------------------------------------------------
// Inputs

constexpr int kListItems = 10000;

// 10,000 requirements and tasks as the list benchmark's seed holds them (bench_reqlist.sh),
// with the keys the fake server sends.
const std::vector<client::Requirement>& requirements() {
  static const std::vector<client::Requirement> list = [] {
    Rand r{1};
    std::string product = uuid(r);
    std::vector<std::string> statuses, categories, sprints;
    for (int i = 0; i < 4; ++i) statuses.push_back(uuid(r));
    for (int i = 0; i < 2; ++i) categories.push_back(uuid(r));
    for (int i = 0; i < 3; ++i) sprints.push_back(uuid(r));
    std::vector<client::Requirement> out;
    for (int i = 1; i <= kListItems; ++i) {
      client::Requirement q;
      q.ID = uuid(r);
      const bool task = i % 2 == 0;
      q.Identifier = (task ? "TSK-" : "REQ-") + std::to_string(i / 2 + 1);
      q.SequenceNumber = i / 2 + 1;
      q.ProductID = product;
      q.Kind = task ? "task" : "requirement";
      q.CategoryID = categories[i % 2];
      q.Title = "Item " + std::to_string(i) + ": keep the ledger balanced when statements arrive out of order";
      q.Description =
          "Statement lines are matched against open entries; an unmatched line stays visible until a bookkeeper "
          "resolves it. Case " +
          std::to_string(i) + ".";
      q.DefinitionOfDone = "- matching covered by tests\n- no unbalanced entry stored";
      q.StatusID = statuses[i % statuses.size()];
      if (i % 3 == 0) q.SprintID = sprints[i % sprints.size()];
      if (i % 4 == 0) q.Estimation = "3";
      q.Priority = i % 5;
      q.IsCoarse = i % 7 == 0;
      q.IsActive = i % 2 == 0;
      q.CreatedAt = stamp(r);
      q.UpdatedAt = stamp(r);
      if (i % 10 == 0) q.Documents.push_back({.ID = uuid(r), .Identifier = "DOC-" + std::to_string(i / 10)});
      out.push_back(std::move(q));
    }
    return out;
  }();
  return list;
}

const std::vector<client::TestCase>& testCases() {
  static const std::vector<client::TestCase> list = [] {
    Rand r{2};
    std::vector<std::string> components, capabilities, levels;
    for (int i = 0; i < 8; ++i) components.push_back(uuid(r));
    for (int i = 0; i < 40; ++i) capabilities.push_back(uuid(r));
    for (int i = 0; i < 3; ++i) levels.push_back(uuid(r));
    std::vector<client::TestCase> out;
    for (int i = 1; i <= kListItems; ++i) {
      client::TestCase t;
      t.ID = uuid(r);
      t.ComponentID = components[i % components.size()];
      t.CapabilityID = capabilities[i % capabilities.size()];
      t.Title = "Ledger stays balanced when statement " + std::to_string(i) + " arrives late";
      t.Description = "Feeds a statement after the entries it matches were closed and checks the balance.";
      t.ExecutionMode = i % 5 == 0 ? "manual" : "automatic";
      if (t.ExecutionMode == "automatic") {
        t.TestIdentifier =
            "example.com/ledger/internal/match" + std::to_string(i % 97) + ".TestLateStatement_" + std::to_string(i);
      }
      t.PyramidLevelID = levels[i % levels.size()];
      out.push_back(std::move(t));
    }
    return out;
  }();
  return list;
}

// An answer body as the HTTP layer hands it over: the size known ahead, so with spare room.
std::string answer(const nlohmann::ordered_json& data) {
  const std::string text = "{\"data\":" + data.dump() + "}";
  std::string body;
  body.reserve(text.size() + 64);
  body = text;
  return body;
}

template <class T>
const std::string& listAnswer(const std::vector<T>& list) {
  static const std::string body = answer(nlohmann::ordered_json(list));
  return body;
}

constexpr int kTests = 100000;

// A test identifier as `utest` builds them, package style.
std::string testIdentifier(int i) {
  return "example.com/platform/service" + std::to_string(i % 97) + "/internal/module" + std::to_string(i / 40) +
         ".TestRequestHandler_" + std::to_string(i % 40) + (i % 4 == 0 ? "/case_" + std::to_string(i % 7) : "");
}

// The server's answer to a test run of 100,000 results: most tests known, a few without a
// test case, failures with their defects.
const std::string& testRunAnswer() {
  static const std::string body = [] {
    Rand r{3};
    client::TestRunReport rep{.Recorded = true, .Campaign = client::NamedRef{uuid(r), "Nightly"}};
    rep.Environment = "linux-amd64";
    for (int i = 0; i < kTests; ++i) {
      client::TestRunOutcome o;
      o.TestIdentifier = testIdentifier(i);
      o.Reported = 1;
      const int roll = r.below(100);
      o.Status = roll < 2 ? "failed" : roll < 5 ? "skipped" : "passed";
      if (r.below(50) == 0) {
        o.Outcome = "unknown_test_case";
      } else {
        o.TestCaseID = uuid(r);
        o.ResultID = uuid(r);
        o.Outcome = r.below(10) == 0 ? "updated" : "unchanged";
        if (o.Outcome == "updated") o.PreviousStatus = "pending";
        if (o.Status == "failed") {
          o.DefectID = uuid(r);
          o.DefectIdentifier = "DEF-" + std::to_string(i);
          o.Defect = "created";
        }
      }
      ++rep.Summary[o.Outcome];
      rep.Results.push_back(std::move(o));
    }
    // The server writes the results before the summary.
    nlohmann::ordered_json data = rep;
    nlohmann::ordered_json summary = data["summary"];
    data.erase("summary");
    data["summary"] = std::move(summary);
    return answer(data);
  }();
  return body;
}

const char* const kWords[] = {
    "request",  "handler", "cache",           "miss",  "hit",          "retry",          "user",        "order",
    "latency",  "ms",      "queue",           "flush", "shard",        "token",          "commit",      "rollback",
    "snapshot", "lease",   "timeout",         "ok",    "\"quoted\"",   "tab\tseparated", "caf\xc3\xa9", "<tag>",
    "a&b",      "50%",     "path/to/file.go", "0x1f",  "\xe2\x86\x92", "status=200"};

// A log line of a Go test.
std::string logLine(Rand& r, const std::string& file) {
  std::string s = "    " + file + ":" + std::to_string(10 + r.below(400)) + ":";
  const int n = 4 + r.below(10);
  for (int i = 0; i < n; ++i) {
    s += ' ';
    s += kWords[r.below(sizeof kWords / sizeof kWords[0])];
  }
  return s;
}

// The body `utest` sends for a report of 100,000 tests: the failed ones with their output.
const client::TestRun& testRun() {
  static const client::TestRun run = [] {
    Rand r{4};
    client::TestRun t{.Source = "go-test", .Environment = "linux-amd64", .Revision = uuid(r), .Branch = "main"};
    for (int i = 0; i < kTests; ++i) {
      client::TestRunResult x{.TestIdentifier = testIdentifier(i), .DurationMS = r.below(5000)};
      const int roll = r.below(100);
      x.Status = roll < 2 ? "failed" : roll < 5 ? "skipped" : "passed";
      if (x.Status == "failed") {
        const int lines = 1 + r.below(12);
        for (int l = 0; l < lines; ++l) x.Output += logLine(r, "module_test.go") + "\n";
      }
      t.Results.push_back(std::move(x));
    }
    return t;
  }();
  return run;
}

// The texts the program checks one by one: every text field of the requirement list
// (identifiers, titles, descriptions, dates; a few with line breaks).
const std::vector<std::string_view>& texts() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    for (const auto& q : requirements()) {
      for (const std::string* s : {&q.ID, &q.Identifier, &q.ProductID, &q.Kind, &q.CategoryID, &q.Title, &q.Description,
                                   &q.DefinitionOfDone, &q.StatusID, &q.SprintID, &q.CreatedAt}) {
        out.emplace_back(*s);
      }
    }
    return out;
  }();
  return list;
}

size_t bytesOf(const std::vector<std::string_view>& list) {
  size_t n = 0;
  for (auto s : list) n += s.size();
  return n;
}

// The same texts as JSON string tokens in one text, padded as the JSON parser pads its
// input, for the search of a string's end.
struct Tokens {
  std::string arena;
  std::vector<std::string_view> list;
};
const Tokens& tokens() {
  static Tokens t;  // filled in place: the views point into its arena
  static const bool filled = [] {
    std::vector<size_t> starts;
    for (auto s : texts()) {
      starts.push_back(t.arena.size());
      text::appendJSONString(t.arena, s);
    }
    starts.push_back(t.arena.size());
    t.arena.append(simdjson::SIMDJSON_PADDING, '\0');
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      t.list.emplace_back(t.arena.data() + starts[i], starts[i + 1] - starts[i]);
    }
    return true;
  }();
  benchmark::DoNotOptimize(filled);
  return t;
}

// A JUnit report of about 32 MB as a go test to JUnit converter writes it: a suite per
// package, each test's log lines as its system-out. Written twice, the same tests in both:
// the system-out in CDATA sections, and as escaped character data.
struct JUnitReports {
  std::string cdata, escaped;
};
const JUnitReports& junitReports() {
  static const JUnitReports reports = [] {
    constexpr size_t kSize = size_t{32} << 20;
    auto escape = [](std::string& out, std::string_view s) {
      for (char c : s) {
        switch (c) {
          case '<': out += "&lt;"; break;
          case '>': out += "&gt;"; break;
          case '&': out += "&amp;"; break;
          case '"': out += "&quot;"; break;
          default: out += c;
        }
      }
    };
    Rand r{5};
    JUnitReports x;
    // Appends the same text to both.
    auto both = [&x](std::string_view s) {
      x.cdata += s;
      x.escaped += s;
    };
    both("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n");
    for (int p = 0; x.cdata.size() < kSize; ++p) {
      const std::string pkg =
          "example.com/platform/service" + std::to_string(p % 97) + "/internal/module" + std::to_string(p);
      const std::string file = "module" + std::to_string(p) + "_test.go";
      both("  <testsuite name=\"" + pkg + "\">\n");
      const int tests = 5 + r.below(30);
      for (int t = 0; t < tests; ++t) {
        const int roll = r.below(100);
        const char status = roll < 2 ? 'f' : roll < 5 ? 's' : 'p';
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", r.below(5000) / 1000.0);
        both("    <testcase classname=\"" + pkg + "\" name=\"Test" + kWords[r.below(10)] + "_" + std::to_string(t) +
             "\" time=\"" + time + "\">\n");
        if (status == 'f') {
          both("      <failure message=\"got 1, want 2\" type=\"\">" + file + ":12: got 1, want 2\n</failure>\n");
        } else if (status == 's') {
          both("      <skipped message=\"needs a database\"/>\n");
        }
        const int logs = r.below(12);
        if (logs > 0) {
          x.cdata += "      <system-out><![CDATA[";
          x.escaped += "      <system-out>";
          for (int l = 0; l < logs; ++l) {
            const std::string line = logLine(r, file) + "\n";
            x.cdata += line;
            escape(x.escaped, line);
          }
          x.cdata += "]]></system-out>\n";
          x.escaped += "</system-out>\n";
        }
        both("    </testcase>\n");
      }
      both("  </testsuite>\n");
    }
    both("</testsuites>\n");
    return x;
  }();
  return reports;
}

const std::string& junitCData() { return junitReports().cdata; }
const std::string& junitEscaped() { return junitReports().escaped; }

// A table of 10,000 requirements: identifier, title, status, kind, priority and sprint,
// as the renderer holds the texts before it aligns them.
using Row = std::array<std::string, 6>;
const std::vector<Row>& tableRows() {
  static const std::vector<Row> rows = [] {
    const char* const statuses[] = {"Draft", "Ready", "In progress", "Done"};
    std::vector<Row> out;
    for (const auto& q : requirements()) {
      out.push_back({q.Identifier, q.Title, statuses[q.SequenceNumber % 4], q.Kind, std::to_string(q.Priority),
                     q.SprintID.empty() ? "" : "Sprint " + std::to_string(q.SequenceNumber % 3 + 1)});
    }
    return out;
  }();
  return rows;
}

// ---------------------------------------------------------------------------------------
// The plain references

// The general reading of an answer, as the client falls back on it: the text made valid
// UTF-8 (it is already), parsed whole into a tree, then `data` read through the record's
// JSON form.
template <class T>
void readPlain(const std::string& body, T& out) {
  expect(utf8::isValid(body), "an answer that is not UTF-8");
  const nlohmann::json doc = nlohmann::json::parse(body);
  doc.at("data").get_to(out);
}

size_t asciiPrefixPlain(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool isPlainASCIIPlain(std::string_view s) {
  char prev = '\0';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || (c == ' ' && prev == ' ')) return false;
    prev = ch;
  }
  return true;
}

bool plainJSONTextPlain(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// The text of a string token without escapes, byte by byte (ondemand::plainText's search).
std::optional<std::string_view> tokenTextPlain(std::string_view token) {
  if (token.empty() || token.front() != '"') return std::nullopt;
  const char* begin = token.data() + 1;
  const char* end = begin;
  while (*end != '"' && *end != '\\') ++end;
  if (*end != '"') return std::nullopt;
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// ---------------------------------------------------------------------------------------
// 1. List answers: the on-demand list reader against the general reading.

template <class T>
const std::vector<T>& listOf();
template <>
const std::vector<client::Requirement>& listOf() {
  return requirements();
}
template <>
const std::vector<client::TestCase>& listOf() {
  return testCases();
}

template <class T>
void checkList() {
  static const bool checked = [] {
    const std::string& body = listAnswer(listOf<T>());
    std::vector<T> fast, plain;
    expect(client::readListAnswer(body, fast), "the list reader declined the list answer");
    readPlain(body, plain);
    expect(fast.size() == listOf<T>().size(), "the list reader lost items");
    expect(nlohmann::ordered_json(fast) == nlohmann::ordered_json(plain), "the list readers disagree");
    return true;
  }();
  benchmark::DoNotOptimize(checked);
}

template <class T>
void listFast(benchmark::State& state) {
  checkList<T>();
  const std::string& body = listAnswer(listOf<T>());
  for (auto _ : state) {
    std::vector<T> out;
    const bool ok = client::readListAnswer(body, out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kListItems);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

template <class T>
void listPlain(benchmark::State& state) {
  checkList<T>();
  const std::string& body = listAnswer(listOf<T>());
  for (auto _ : state) {
    std::vector<T> out;
    readPlain(body, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kListItems);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// ---------------------------------------------------------------------------------------
// 2. The test-run answer: the on-demand reader against the general reading.

void checkTestRunAnswer() {
  static const bool checked = [] {
    client::TestRunReport fast, plain;
    expect(client::readTestRunAnswer(testRunAnswer(), fast), "the test-run answer reader declined the answer");
    readPlain(testRunAnswer(), plain);
    expect(fast.Results.size() == static_cast<size_t>(kTests), "the test-run answer reader lost outcomes");
    expect(nlohmann::ordered_json(fast) == nlohmann::ordered_json(plain), "the test-run answer readers disagree");
    return true;
  }();
  benchmark::DoNotOptimize(checked);
}

void testRunAnswerFast(benchmark::State& state) {
  checkTestRunAnswer();
  const std::string& body = testRunAnswer();
  for (auto _ : state) {
    client::TestRunReport out;
    const bool ok = client::readTestRunAnswer(body, out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.Results.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTests);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void testRunAnswerPlain(benchmark::State& state) {
  checkTestRunAnswer();
  const std::string& body = testRunAnswer();
  for (auto _ : state) {
    client::TestRunReport out;
    readPlain(body, out);
    benchmark::DoNotOptimize(out.Results.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTests);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// ---------------------------------------------------------------------------------------
// 3. The test-run body: written straight from the record against a JSON value dumped.

std::string testRunBodyPlain(const client::TestRun& run) { return nlohmann::ordered_json(run).dump(); }

void checkTestRunBody() {
  static const bool checked = [] {
    expect(client::encodeTestRun(testRun()) == testRunBodyPlain(testRun()), "the test-run body writers disagree");
    return true;
  }();
  benchmark::DoNotOptimize(checked);
}

template <std::string (*Write)(const client::TestRun&)>
void testRunBody(benchmark::State& state) {
  checkTestRunBody();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string body = Write(testRun());
    bytes += body.size();
    benchmark::DoNotOptimize(body.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTests);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// ---------------------------------------------------------------------------------------
// 4. The SIMD text checks against byte-by-byte loops.

template <class F>
void checkTexts(F fast, F plain, const std::vector<std::string_view>& list, const char* what) {
  for (auto s : list) expect(fast(s) == plain(s), what);
}

void checkTextPairs() {
  static const bool checked = [] {
    // Beside the list's texts, short and long ones that stop at each kind of byte in each
    // place, so that every step of the wide loops and their tails is compared.
    std::vector<std::string> extra;
    for (size_t n = 0; n <= 40; ++n) {
      const std::string base(n, 'a');
      extra.push_back(base);
      for (size_t at = 0; at < n; ++at) {
        for (const char* bad : {"\x01", "\"", "\\", " ", "\x7f", "\xc3\xa9"}) {
          std::string s = base;
          s.replace(at, 1, bad);
          extra.push_back(s);
          if (at + 1 < n && bad[0] == ' ') {
            s[at + 1] = ' ';
            extra.push_back(s);
          }
        }
      }
    }
    std::vector<std::string_view> all = texts();
    all.insert(all.end(), extra.begin(), extra.end());
    checkTexts<size_t (*)(std::string_view)>(utf8::asciiPrefix, asciiPrefixPlain, all, "asciiPrefix disagrees");
    checkTexts<bool (*)(std::string_view)>(utf8::isPlainASCII, isPlainASCIIPlain, all, "isPlainASCII disagrees");
    checkTexts<bool (*)(std::string_view)>(text::plainJSONText, plainJSONTextPlain, all, "plainJSONText disagrees");
    for (auto token : tokens().list) {
      expect(ondemand::plainText(token) == tokenTextPlain(token), "the search of a string's end disagrees");
    }
    return true;
  }();
  benchmark::DoNotOptimize(checked);
}

template <class R, R (*Check)(std::string_view)>
void textCheck(benchmark::State& state) {
  checkTextPairs();
  const auto& list = texts();
  for (auto _ : state) {
    for (auto s : list) {
      R r = Check(s);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytesOf(list)));
}

template <std::optional<std::string_view> (*Find)(std::string_view)>
void tokenText(benchmark::State& state) {
  checkTextPairs();
  const auto& list = tokens().list;
  for (auto _ : state) {
    for (auto t : list) {
      auto r = Find(t);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytesOf(list)));
}

// ---------------------------------------------------------------------------------------
// 5. JUnit: system-out in CDATA sections (their content read apart from the XML parser)
// against the same report with it as escaped character data (all through the parser).

void checkJUnit() {
  static const bool checked = [] {
    auto a = ingest::Parse(ingest::Buffer(junitCData()), "junit", "package").Report;
    auto b = ingest::Parse(ingest::Buffer(junitEscaped()), "junit", "package").Report;
    expect(!a.Results.empty() && a.Results.size() == b.Results.size(), "the JUnit reports differ in results");
    for (size_t i = 0; i < a.Results.size(); ++i) {
      const auto &x = a.Results[i], &y = b.Results[i];
      expect(
          x.Identifier == y.Identifier && x.Status == y.Status && x.Output == y.Output && x.DurationMS == y.DurationMS,
          "the JUnit reports read differently");
    }
    return true;
  }();
  benchmark::DoNotOptimize(checked);
}

template <const std::string& (*Report)()>
void junit(benchmark::State& state) {
  checkJUnit();
  const std::string& report = Report();
  for (auto _ : state) {
    state.PauseTiming();
    ingest::Buffer data(report);
    state.ResumeTiming();
    auto res = ingest::Parse(std::move(data), "junit", "package");
    benchmark::DoNotOptimize(res.Report.Results.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(report.size()));
}

// ---------------------------------------------------------------------------------------
// 6. Tables: cells that view the texts against cells copied as strings.

void checkTables() {
  static const bool checked = [] {
    std::vector<std::vector<std::string_view>> views;
    std::vector<std::vector<std::string>> copies;
    for (const auto& row : tableRows()) {
      views.emplace_back(row.begin(), row.end());
      copies.emplace_back(row.begin(), row.end());
    }
    expect(output::alignCells(views) == output::align(copies), "the aligned tables differ");
    return true;
  }();
  benchmark::DoNotOptimize(checked);
}

void tableViews(benchmark::State& state) {
  checkTables();
  const auto& rows = tableRows();
  for (auto _ : state) {
    std::vector<std::vector<std::string_view>> lines;
    lines.reserve(rows.size());
    for (const auto& row : rows) lines.emplace_back(row.begin(), row.end());
    std::string text = output::alignCells(lines);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}

void tableCopies(benchmark::State& state) {
  checkTables();
  const auto& rows = tableRows();
  for (auto _ : state) {
    std::vector<std::vector<std::string>> lines;
    lines.reserve(rows.size());
    for (const auto& row : rows) lines.emplace_back(row.begin(), row.end());
    std::string text = output::align(lines);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}

// ---------------------------------------------------------------------------------------
// 7. The report buffer: 256 MiB read into a fresh buffer in pieces of 64 KiB, with and
// without the advice to back it with huge pages. The first fill may wait while the kernel
// gathers huge pages; the ones it frees serve the next fill at once, so a program's single
// fill gains less than the median of many.

template <ingest::Buffer::Pages P>
void fillBuffer(benchmark::State& state) {
  constexpr size_t kTotal = size_t{256} << 20, kPiece = size_t{64} << 10;
  std::string piece;
  Rand r{6};
  while (piece.size() < kPiece) piece += logLine(r, "module_test.go") + "\n";
  piece.resize(kPiece);
  for (auto _ : state) {
    ingest::Buffer b(P);
    for (size_t n = 0; n < kTotal; n += kPiece) b.append(piece);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTotal));
}

}  // namespace

int main(int argc, char** argv) {
  using client::Requirement, client::TestCase;
  using Pages = ingest::Buffer::Pages;
  constexpr auto ms = benchmark::kMillisecond, us = benchmark::kMicrosecond;
  benchmark::RegisterBenchmark("list_requirements/plain", listPlain<Requirement>)->Unit(ms);
  benchmark::RegisterBenchmark("list_requirements/fast", listFast<Requirement>)->Unit(ms);
  benchmark::RegisterBenchmark("list_testcases/plain", listPlain<TestCase>)->Unit(ms);
  benchmark::RegisterBenchmark("list_testcases/fast", listFast<TestCase>)->Unit(ms);
  benchmark::RegisterBenchmark("testrun_answer/plain", testRunAnswerPlain)->Unit(ms);
  benchmark::RegisterBenchmark("testrun_answer/fast", testRunAnswerFast)->Unit(ms);
  benchmark::RegisterBenchmark("testrun_body/plain", testRunBody<testRunBodyPlain>)->Unit(ms);
  benchmark::RegisterBenchmark("testrun_body/fast", testRunBody<client::encodeTestRun>)->Unit(ms);
  benchmark::RegisterBenchmark("ascii_prefix/plain", textCheck<size_t, asciiPrefixPlain>)->Unit(us);
  benchmark::RegisterBenchmark("ascii_prefix/fast", textCheck<size_t, utf8::asciiPrefix>)->Unit(us);
  benchmark::RegisterBenchmark("plain_ascii/plain", textCheck<bool, isPlainASCIIPlain>)->Unit(us);
  benchmark::RegisterBenchmark("plain_ascii/fast", textCheck<bool, utf8::isPlainASCII>)->Unit(us);
  benchmark::RegisterBenchmark("plain_json_text/plain", textCheck<bool, plainJSONTextPlain>)->Unit(us);
  benchmark::RegisterBenchmark("plain_json_text/fast", textCheck<bool, text::plainJSONText>)->Unit(us);
  benchmark::RegisterBenchmark("string_end/plain", tokenText<tokenTextPlain>)->Unit(us);
  benchmark::RegisterBenchmark("string_end/fast", tokenText<ondemand::plainText>)->Unit(us);
  benchmark::RegisterBenchmark("junit/plain", junit<junitEscaped>)->Unit(ms);
  benchmark::RegisterBenchmark("junit/fast", junit<junitCData>)->Unit(ms);
  benchmark::RegisterBenchmark("table/plain", tableCopies)->Unit(ms);
  benchmark::RegisterBenchmark("table/fast", tableViews)->Unit(ms);
  benchmark::RegisterBenchmark("buffer_fill/plain", fillBuffer<Pages::Small>)->Unit(ms);
  benchmark::RegisterBenchmark("buffer_fill/fast", fillBuffer<Pages::Huge>)->Unit(ms);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
