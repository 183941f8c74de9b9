// test2json events, one JSON object per line.
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "ingest/gotest/gotest.h"
#include "ingest/gotest/lines.h"
#include "ingest/scan.h"

namespace trevok::ingest::gotest {

namespace {

namespace od = simdjson::ondemand;

// The fields of one event. The texts point into the JSON parser's string buffer and are
// valid until the next line is decoded.
struct Event {
  std::string_view action, package, importPath, test, output, outputType, failedBuild;
  double elapsed = 0;
};

enum class Field { None, Action, Package, ImportPath, Test, Elapsed, Output, OutputType, FailedBuild };

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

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

// Reads one string field; null leaves it unset, any other type fails the event.
bool readString(od::value v, std::string_view& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t == od::json_type::null) return true;
  if (t != od::json_type::string) return false;
  return v.get_string().get(out) == simdjson::SUCCESS;
}

bool readNumber(od::value v, double& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t == od::json_type::null) return true;
  if (t != od::json_type::number) return false;
  return v.get_double().get(out) == simdjson::SUCCESS;
}

struct Piece {
  uint64_t offset;
  uint64_t length;
};

class JSONParser {
 public:
  JSONParser(const char* data, size_t size, size_t readable, bool packageStyle)
      : data_(data), size_(size), readable_(readable), packageStyle_(packageStyle) {
  }

  report::Report run() {
    LineReader lines(skipBOM({data_, size_}));
    std::string_view line;
    while (lines.next(line)) {
      std::string_view t = trimSpace(line);
      if (t.empty()) continue;
      if (t.front() != '{') {
        plainLine(t);
        continue;
      }
      Event ev;
      if (!decode(t, ev)) continue;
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

  // Decodes a line. Lines with invalid UTF-8 are decoded again with the bad bytes replaced
  // by U+FFFD, the way Go's JSON decoder reads them.
  bool decode(std::string_view line, Event& ev) {
    const char* p = line.data();
    size_t avail = static_cast<size_t>(data_ + readable_ - p);
    if (avail < line.size() + simdjson::SIMDJSON_PADDING) {
      scratch_.assign(line);
      scratch_.append(simdjson::SIMDJSON_PADDING, '\0');
      p = scratch_.data();
      avail = scratch_.size();
    }
    // Grow the parser geometrically rather than to each new longest line.
    if (line.size() > parser_.capacity()) {
      size_t cap = std::max(line.size(), std::max(parser_.capacity() * 2, size_t{4096}));
      if (parser_.allocate(cap) != simdjson::SUCCESS) return false;
    }
    auto err = decodePadded(p, line.size(), avail, ev);
    if (err == simdjson::UTF8_ERROR) {
      scratch_ = utf8::valid(line);
      size_t n = scratch_.size();
      scratch_.append(simdjson::SIMDJSON_PADDING, '\0');
      err = decodePadded(scratch_.data(), n, scratch_.size(), ev);
    }
    return err == simdjson::SUCCESS;
  }

  simdjson::error_code decodePadded(const char* p, size_t len, size_t capacity, Event& ev) {
    ev = Event{};
    od::document doc;
    if (auto err = parser_.iterate(p, len, capacity).get(doc)) return err;
    od::object obj;
    if (auto err = doc.get_object().get(obj)) return err;
    for (auto field : obj) {
      std::string_view key;
      if (auto err = field.unescaped_key().get(key)) return err;
      Field f = fieldOf(key);
      if (f == Field::None) continue;  // the value is skipped
      od::value v;
      if (auto err = field.value().get(v)) return err;
      bool ok = true;
      switch (f) {
        case Field::Action: ok = readString(v, ev.action); break;
        case Field::Package: ok = readString(v, ev.package); break;
        case Field::ImportPath: ok = readString(v, ev.importPath); break;
        case Field::Test: ok = readString(v, ev.test); break;
        case Field::Output: ok = readString(v, ev.output); break;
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

  void handle(const Event& ev, std::string_view line) {
    if (ev.action == "build-fail") return;
    if (ev.action == "build-output") {
      buildOutput_[std::string(ev.importPath)].append(ev.output);
      return;
    }
    if (!ev.test.empty()) {
      if (ev.action == "pass" || ev.action == "fail" || ev.action == "skip") {
        result(ev);
      } else if (ev.action == "output") {
        if (ev.outputType == "frame" || isFrame(ev.output)) return;
        Running& r = running(ev.package, ev.test);
        r.pieces.push_back({static_cast<uint64_t>(line.data() - data_), line.size()});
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
      if (failed) {
        // Decoding the pieces reuses the parser, so ev is not read after this point.
        std::vector<Piece> pieces = std::move(it->second.pieces);
        running_.erase(it);
        lastRunning_ = nullptr;
        r.Output = assemble(pieces);
      } else {
        running_.erase(it);
        lastRunning_ = nullptr;
      }
    }
    rep_.Results.push_back(std::move(r));
  }

  std::string assemble(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& p : pieces) {
      Event ev;
      if (decode({data_ + p.offset, p.length}, ev)) out.append(ev.output);
    }
    return out;
  }

  struct Running {
    std::vector<Piece> pieces;
  };

  // The key of (package, test): the package's length, the package and the test, so that
  // no two pairs share a key.
  void setKey(std::string_view package, std::string_view test) {
    key_.clear();
    size_t n = package.size();
    key_.append(reinterpret_cast<const char*>(&n), sizeof n);
    key_.append(package);
    key_.append(test);
  }

  Running& running(std::string_view package, std::string_view test) {
    setKey(package, test);
    // Output events of one test usually come in a row.
    if (lastRunning_ != nullptr && lastKey_ == key_) return *lastRunning_;
    auto [it, inserted] = running_.try_emplace(key_);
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

  const char* data_;
  size_t size_;
  size_t readable_;
  bool packageStyle_;
  od::parser parser_;
  std::string scratch_;
  report::Report rep_;
  size_t events_ = 0;
  std::unordered_map<std::string, Running> running_;
  std::unordered_map<std::string, PackageState> packages_;
  std::unordered_map<std::string, std::string> buildOutput_;
  std::string key_;
  std::string lastKey_;
  Running* lastRunning_ = nullptr;
  std::string lastPackageName_;
  PackageState* lastPackage_ = nullptr;
};

}  // namespace

report::Report ParseJSON(const Buffer& data, bool packageStyle) {
  return JSONParser(data.data(), data.size(), data.size() + Buffer::kPadding, packageStyle).run();
}

report::Report ParseJSON(std::string_view data, bool packageStyle) {
  return JSONParser(data.data(), data.size(), data.size(), packageStyle).run();
}

report::Report ParseJSON(std::istream& in, bool packageStyle) {
  Buffer b = ReadAll(in);
  return ParseJSON(b, packageStyle);
}

}  // namespace trevok::ingest::gotest
