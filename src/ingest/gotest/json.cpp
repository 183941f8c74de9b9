// test2json events, one JSON object per line.
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/ondemand.h"
#include "base/utf8.h"
#include "ingest/gotest/gotest.h"
#include "ingest/gotest/lines.h"
#include "ingest/scan.h"

namespace trevok::ingest::gotest {

namespace {

namespace od = simdjson::ondemand;

// The fields of one event. The texts point into the input or into the JSON parser's
// string buffer and are valid until the next line is decoded. Output is decoded only on
// request: most output lines belong to tests that pass and are never looked at again.
struct Event {
  std::string_view action, package, importPath, test, output, outputType, failedBuild;
  std::string_view outputRaw;  // Output as written, escapes not decoded
  bool outputDecoded = false;
  double elapsed = 0;
};

enum class Field { None, Action, Package, ImportPath, Test, Elapsed, Output, OutputType, FailedBuild };

// Keys are matched without regard to case, as Go's JSON decoder matches struct fields.
Field fieldOf(std::string_view key) {
  switch (key.size()) {
    case 4:
      if (equalFoldASCII(key, "Test")) return Field::Test;
      break;
    case 6:
      if (equalFoldASCII(key, "Action")) return Field::Action;
      if (equalFoldASCII(key, "Output")) return Field::Output;
      break;
    case 7:
      if (equalFoldASCII(key, "Package")) return Field::Package;
      if (equalFoldASCII(key, "Elapsed")) return Field::Elapsed;
      break;
    case 10:
      if (equalFoldASCII(key, "ImportPath")) return Field::ImportPath;
      if (equalFoldASCII(key, "OutputType")) return Field::OutputType;
      break;
    case 11:
      if (equalFoldASCII(key, "FailedBuild")) return Field::FailedBuild;
      break;
  }
  return Field::None;
}

// The contents of a JSON string token (quotes removed, escapes left as written).
std::string_view rawContents(od::value& v) {
  std::string_view tok = v.raw_json_token();  // the string and any blanks after it
  while (!tok.empty() && (tok.back() == ' ' || tok.back() == '\t' || tok.back() == '\n' || tok.back() == '\r')) {
    tok.remove_suffix(1);
  }
  if (tok.size() < 2) return {};
  return tok.substr(1, tok.size() - 2);
}

// memchr that also takes an empty view (whose pointer may be null).
bool has(std::string_view s, char c) { return !s.empty() && std::memchr(s.data(), c, s.size()) != nullptr; }

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether every escape of a raw string is one JSON allows, so that the line decodes.
bool validEscapes(std::string_view raw) {
  if (raw.empty()) return true;
  const char* p = raw.data();
  const char* end = p + raw.size();
  while (p < end && (p = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(end - p))))) {
    if (end - p < 2) return false;
    char c = p[1];
    if (c == 'u') {
      if (end - p < 6 || !hexDigit(p[2]) || !hexDigit(p[3]) || !hexDigit(p[4]) || !hexDigit(p[5])) {
        return false;
      }
      p += 6;
    } else if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't') {
      p += 2;
    } else {
      return false;
    }
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The code unit of a "\uXXXX" escape at p (6 bytes readable), or -1.
int escapedUnit(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  int v = 0;
  for (int i = 2; i < 6; ++i) {
    if (!hexDigit(p[i])) return -1;
    v = v * 16 + hexValue(p[i]);
  }
  return v;
}

// The line with every escaped surrogate that is not half of a pair (a high one not
// followed by a low one, or a low one alone) written as "\ufffd", the way Go's decoder
// reads it; false when the line has none.
bool replaceLoneSurrogates(std::string_view line, std::string& out) {
  const char* p = line.data();
  const char* end = p + line.size();
  const char* copied = p;
  bool changed = false;
  while (p < end && (p = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(end - p))))) {
    int u = escapedUnit(p, end);
    if (u < 0) {
      p += 2;  // another escape, or a fault the parser reports
      continue;
    }
    if (u < 0xD800 || u > 0xDFFF) {
      p += 6;
      continue;
    }
    if (u < 0xDC00) {
      int low = escapedUnit(p + 6, end);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        p += 12;
        continue;
      }
    }
    if (!changed) out.clear();
    changed = true;
    out.append(copied, p);
    out.append("\\ufffd");
    p += 6;
    copied = p;
  }
  if (changed) out.append(copied, end);
  return changed;
}

// A null read and passed: every value is read before the next, so that the parser checks
// what follows it.
bool readNull(od::value& v) {
  bool null = false;
  return !v.is_null().get(null) && null;
}

// Reads one string field; null leaves it unset, any other type fails the event. Strings
// without escapes are taken as they stand in the input.
bool readString(od::value v, std::string_view& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t == od::json_type::null) return readNull(v);
  if (t != od::json_type::string) return false;
  return ondemand::readText(v, out);
}

bool readNumber(od::value v, double& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t == od::json_type::null) return readNull(v);
  if (t != od::json_type::number) return false;
  return v.get_double().get(out) == simdjson::SUCCESS;
}

// The key of a field, compared as written when it has no escape (the usual case).
Field keyOf(od::field& field, bool& ok) {
  const char* raw = field.key().raw();
  for (size_t i = 0; i <= 12; ++i) {
    if (raw[i] == '"') return fieldOf({raw, i});
    if (raw[i] == '\\') {
      std::string_view key;
      ok = field.unescaped_key().get(key) == simdjson::SUCCESS;
      return fieldOf(key);
    }
  }
  return Field::None;  // longer than any key read here
}

// isFrame on Output as written, as far as no escape is in the way; false in *decided
// when the escaped text must be decoded first.
bool rawIsFrame(std::string_view raw, bool& decided) {
  decided = false;
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  std::string_view s = raw.substr(i);
  size_t look = std::min<size_t>(s.size(), 9);
  if (has(s.substr(0, look), '\\')) return false;
  decided = true;
  return isFrame(s.substr(0, look));
}

// Reads Output. Its escapes are checked but only decoded when asked for: most output lines
// belong to tests that pass.
bool readOutput(od::value& v, Event& ev, bool decode) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t == od::json_type::null) return readNull(v);
  if (t != od::json_type::string) return false;
  ev.outputRaw = rawContents(v);
  if (!has(ev.outputRaw, '\\')) {
    ev.output = ev.outputRaw;
    ev.outputDecoded = true;
    return ondemand::consumed(v);
  }
  ev.outputDecoded = decode;
  if (decode) return v.get_string().get(ev.output) == simdjson::SUCCESS;
  return validEscapes(ev.outputRaw) && ondemand::consumed(v);
}

class JSONParser {
 public:
  JSONParser(LineSource& lines, bool packageStyle, const report::ResultSink& sink = nullptr)
      : lines_(lines), packageStyle_(packageStyle), sink_(sink) {}

  report::Report run() {
    lines_.skipBOM();
    std::string_view line;
    while (lines_.next(line)) {
      std::string_view t = trimSpace(line);
      if (t.empty()) continue;
      if (t.front() != '{') {
        plainLine(t);
        continue;
      }
      Event ev;
      if (!decode(t, lines_.readableEnd(), ev)) continue;
      ++events_;
      handle(ev, t);
    }
    if (events_ == 0 && rep_.Errors.empty()) {
      throw Error("no test2json events found (was the input produced by `go test -json`?)");
    }
    return std::move(rep_);
  }

 private:
  struct PackageState {
    bool failedResult = false;
    bool errorLine = false;
    bool plainFailure = false;
  };

  // Decodes a line; `readableEnd` is how far bytes after it may be read. Lines with
  // invalid UTF-8 are decoded again with the bad bytes replaced by U+FFFD, the way Go's
  // JSON decoder reads them.
  bool decode(std::string_view line, const char* readableEnd, Event& ev, bool wantOutput = false) {
    // Grow the parser geometrically rather than to each new longest line.
    if (line.size() > parser_.capacity()) {
      size_t cap = std::max(line.size(), std::max(parser_.capacity() * 2, size_t{4096}));
      if (parser_.allocate(cap) != simdjson::SUCCESS) return false;
    }
    const char* p = line.data();
    size_t avail = static_cast<size_t>(readableEnd - p);
    if (avail < line.size() + simdjson::SIMDJSON_PADDING) {
      scratch_.assign(line);
      scratch_.append(simdjson::SIMDJSON_PADDING, '\0');
      p = scratch_.data();
      avail = scratch_.size();
    }
    auto err = decodePadded(p, line.size(), avail, ev, wantOutput);
    if (err == simdjson::SUCCESS) return true;
    // Invalid UTF-8 and escaped lone surrogates are no fault for Go's decoder, which reads
    // each as U+FFFD: decode the line again with them replaced.
    bool changed = false;
    if (err == simdjson::UTF8_ERROR || !utf8::isValid(line)) {
      fixed_ = utf8::valid(line);
      changed = true;
    } else {
      fixed_.assign(line);
    }
    if (replaceLoneSurrogates(fixed_, scratch_)) {
      changed = true;
    } else {
      scratch_.swap(fixed_);
    }
    if (!changed) return false;
    size_t n = scratch_.size();
    scratch_.append(simdjson::SIMDJSON_PADDING, '\0');
    if (n > parser_.capacity() && parser_.allocate(n) != simdjson::SUCCESS) return false;
    return decodePadded(scratch_.data(), n, scratch_.size(), ev, wantOutput) == simdjson::SUCCESS;
  }

  simdjson::error_code decodePadded(const char* p, size_t len, size_t capacity, Event& ev, bool wantOutput) {
    ev = Event{};
    od::document doc;
    if (auto err = parser_.iterate(p, len, capacity).get(doc)) return err;
    od::object obj;
    if (auto err = doc.get_object().get(obj)) return err;
    for (auto result : obj) {
      od::field field;
      if (auto err = std::move(result).get(field)) return err;
      bool ok = true;
      Field f = keyOf(field, ok);
      if (!ok) return simdjson::STRING_ERROR;
      od::value& v = field.value();
      if (f == Field::None) {
        if (!ondemand::valid(v)) return simdjson::TAPE_ERROR;  // not used, but read through
        continue;
      }
      switch (f) {
        case Field::Action: ok = readString(v, ev.action); break;
        case Field::Package: ok = readString(v, ev.package); break;
        case Field::ImportPath: ok = readString(v, ev.importPath); break;
        case Field::Test: ok = readString(v, ev.test); break;
        case Field::Output: ok = readOutput(v, ev, wantOutput); break;
        case Field::OutputType: ok = readString(v, ev.outputType); break;
        case Field::FailedBuild: ok = readString(v, ev.failedBuild); break;
        case Field::Elapsed: ok = readNumber(v, ev.elapsed); break;
        case Field::None: break;
      }
      if (!ok) return simdjson::INCORRECT_TYPE;
    }
    // Anything after the object makes the line undecodable, as for Go's decoder.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) return simdjson::TRAILING_CONTENT;
    return simdjson::SUCCESS;
  }

  // A plain "FAIL <package> [build failed]" line of Go before 1.24 in the event stream.
  void plainLine(std::string_view line) {
    PackageLine pl;
    if (!matchPackageLine(line, pl)) return;
    std::string_view what = packageFailure(pl);
    if (what.empty()) return;
    PackageState& ps = packageState(pl.package);
    if (ps.plainFailure) return;
    ps.plainFailure = true;
    ps.errorLine = true;
    rep_.Errors.push_back(std::string(pl.package) + ": " + std::string(what));
  }

  void handle(Event& ev, std::string_view line) {
    if (ev.action == "build-fail") return;
    if (ev.action == "build-output") {
      if (!ev.outputDecoded && !decode(line, lines_.readableEnd(), ev, true)) return;
      buildOutput_[std::string(ev.importPath)].append(ev.output);
      return;
    }
    if (!ev.test.empty()) {
      if (ev.action == "pass" || ev.action == "fail" || ev.action == "skip") {
        result(ev);
      } else if (ev.action == "output") {
        if (ev.outputType == "frame") return;
        bool decided = ev.outputDecoded;
        bool frame = decided ? isFrame(ev.output) : rawIsFrame(ev.outputRaw, decided);
        if (!decided) {
          // An escape near the start: decode the line to look at the text itself.
          if (!decode(line, lines_.readableEnd(), ev, true)) return;
          frame = isFrame(ev.output);
        }
        if (frame) return;
        // The line is kept as it is and decoded only if the test fails.
        std::string& kept = running(ev.package, ev.test);
        kept.append(line);
        kept += '\n';
      }
      return;
    }
    if (ev.action != "fail") return;
    PackageState& ps = packageState(ev.package);
    if (!ev.failedBuild.empty()) {
      std::string text = std::string(ev.package) + ": build failed";
      auto it = buildOutput_.find(std::string(ev.failedBuild));
      if (it != buildOutput_.end() && !it->second.empty()) {
        std::string_view out = it->second;
        while (!out.empty() && out.back() == '\n') out.remove_suffix(1);
        text += '\n';
        text += out;
      }
      rep_.Errors.push_back(std::move(text));
      ps.errorLine = true;
      return;
    }
    // A package that fails although none of its tests failed (a TestMain that exits
    // non-zero, a test killed by -timeout that never reports) must not read as passed.
    if (!ps.failedResult && !ps.errorLine) {
      rep_.Errors.push_back(std::string(ev.package) + ": failed outside any test");
      ps.errorLine = true;
    }
  }

  void result(const Event& ev) {
    report::Result r;
    std::string_view status = ev.action == "pass"   ? report::Passed
                              : ev.action == "fail" ? report::Failed
                                                    : report::Skipped;
    r.Status = status;
    r.DurationMS = durationMS(ev.elapsed);
    if (packageStyle_ && !ev.package.empty()) {
      r.Identifier.reserve(ev.package.size() + 1 + ev.test.size());
      r.Identifier.append(ev.package).append(1, '.').append(ev.test);
    } else {
      r.Identifier = ev.test;
    }
    bool failed = status == report::Failed;
    if (failed) packageState(ev.package).failedResult = true;
    setKey(ev.package, ev.test);
    auto it = running_.find(key_);
    if (it != running_.end()) {
      std::string kept = std::move(it->second);
      running_.erase(it);
      lastRunning_ = nullptr;
      // Decoding the kept lines reuses the parser: ev is not read after this point.
      if (failed) r.Output = assemble(kept);
      pool_.give(std::move(kept));
    }
    if (sink_) {
      sink_(std::move(r));
    } else {
      rep_.Results.push_back(std::move(r));
    }
  }

  // The Output of each kept line, in order.
  std::string assemble(const std::string& kept) {
    std::string out;
    const char* end = kept.data() + kept.size();
    size_t pos = 0;
    while (pos < kept.size()) {
      size_t lf = kept.find('\n', pos);
      if (lf == std::string::npos) lf = kept.size();
      Event ev;
      if (decode({kept.data() + pos, lf - pos}, end, ev, true)) out.append(ev.output);
      pos = lf + 1;
    }
    return out;
  }

  // The key of (package, test): the package's length, the package and the test, so that
  // no two pairs share a key.
  void setKey(std::string_view package, std::string_view test) {
    key_.clear();
    size_t n = package.size();
    key_.append(reinterpret_cast<const char*>(&n), sizeof n);
    key_.append(package);
    key_.append(test);
  }

  std::string& running(std::string_view package, std::string_view test) {
    setKey(package, test);
    // Output events of one test usually come in a row.
    if (lastRunning_ != nullptr && lastKey_ == key_) return *lastRunning_;
    auto it = running_.find(key_);
    if (it == running_.end()) it = running_.emplace(key_, pool_.take()).first;
    lastKey_ = key_;
    lastRunning_ = &it->second;
    return it->second;
  }

  PackageState& packageState(std::string_view package) {
    if (lastPackage_ != nullptr && lastPackageName_ == package) return *lastPackage_;
    auto [it, inserted] = packages_.try_emplace(std::string(package));
    lastPackageName_ = it->first;
    lastPackage_ = &it->second;
    return it->second;
  }

  LineSource& lines_;
  bool packageStyle_;
  const report::ResultSink& sink_;
  od::parser parser_;
  std::string scratch_;
  std::string fixed_;
  report::Report rep_;
  size_t events_ = 0;
  // The kept output lines of each test that has started and not ended.
  std::unordered_map<std::string, std::string> running_;
  StringPool pool_;
  std::unordered_map<std::string, PackageState> packages_;
  std::unordered_map<std::string, std::string> buildOutput_;
  std::string key_;
  std::string lastKey_;
  std::string* lastRunning_ = nullptr;
  std::string lastPackageName_;
  PackageState* lastPackage_ = nullptr;
};

}  // namespace

report::Report ParseJSON(const Buffer& data, bool packageStyle) {
  LineSource lines(data.view(), data.size() + Buffer::kPadding);
  return JSONParser(lines, packageStyle).run();
}

report::Report ParseJSON(std::string_view data, bool packageStyle) {
  LineSource lines(data, data.size());
  return JSONParser(lines, packageStyle).run();
}

report::Report parseJSONStream(std::istream& in, Buffer start, bool packageStyle, size_t window,
                               const report::ResultSink& sink) {
  LineSource lines(in, std::move(start), window);
  return JSONParser(lines, packageStyle, sink).run();
}

report::Report ParseJSON(std::istream& in, bool packageStyle) {
  try {
    return parseJSONStream(in, Buffer(), packageStyle);
  } catch (const ReadFailure& f) {
    throw f.error;
  }
}

}  // namespace trevok::ingest::gotest
