// The verbose text of `go test -v`.
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "ingest/gotest/gotest.h"
#include "ingest/gotest/lines.h"
#include "ingest/scan.h"

namespace trevok::ingest::gotest {

namespace {

// Output is kept as ranges of the input rather than copies: a test's lines are usually
// contiguous and then make up one range. Only the output of failed tests is ever copied.
struct Piece {
  uint64_t offset;
  uint64_t length;
  bool newline;  // a line feed follows that is not part of the range
};
using Pieces = std::vector<Piece>;

struct Pending {
  std::string_view name;
  std::string_view status;
  int64_t ms;
  Pieces output;  // the failed test's output; empty for others
};

class TextParser {
 public:
  TextParser(std::string_view data, bool packageStyle)
      : data_(data), packageStyle_(packageStyle) {}

  report::Report run() {
    LineReader lines(skipBOM(data_));
    std::string_view line;
    bool lf = false;
    while (lines.next(line, &lf)) {
      while (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
        lf = false;
      }
      handle(line, lf);
    }
    // Results that no package line closed keep their bare names.
    flush({}, true);
    if (!sawTestLine_ && rep_.Errors.empty()) {
      throw Error("no test results found (run `go test -v` or `go test -json`)");
    }
    return std::move(rep_);
  }

 private:
  void handle(std::string_view line, bool lf) {
    RunLine run;
    ResultLine res;
    PackageLine pkg;
    if (matchRunLine(line, run)) {
      sawTestLine_ = true;
      if (run.verb == "PAUSE") return;
      current_ = run.name;
      hasCurrent_ = true;
      currentOutput_ = nullptr;
      lastFailed_ = -1;
      return;
    }
    if (matchResultLine(line, res)) {
      sawTestLine_ = true;
      resultLine(res);
      return;
    }
    if (matchPackageLine(line, pkg)) {
      packageLine(pkg);
      return;
    }
    if (line == "PASS" || line == "FAIL") return;
    Pieces* out = nullptr;
    if (hasCurrent_) {
      if (currentOutput_ == nullptr) currentOutput_ = &running_[current_];
      out = currentOutput_;
    } else if (lastFailed_ >= 0) {
      out = &pending_[static_cast<size_t>(lastFailed_)].output;
    }
    if (out != nullptr) appendLine(*out, line, lf);
  }

  void resultLine(const ResultLine& res) {
    Pending p;
    p.name = res.name;
    p.status = res.verb == "FAIL"   ? report::Failed
               : res.verb == "PASS" ? report::Passed
                                    : report::Skipped;
    double seconds = 0;
    p.ms = parseDecimal(res.seconds, seconds) ? durationMS(seconds) : 0;
    bool failed = p.status == report::Failed;
    // The test is over: a failed test takes the output collected under its name, the
    // output of any other is dropped now rather than at the end of the package.
    auto it = running_.find(res.name);
    if (it != running_.end()) {
      if (failed) p.output = std::move(it->second);
      running_.erase(it);
    }
    if (hasCurrent_ && res.name == current_) hasCurrent_ = false;
    currentOutput_ = nullptr;
    pending_.push_back(std::move(p));
    lastFailed_ = failed ? static_cast<ptrdiff_t>(pending_.size() - 1) : -1;
  }

  void packageLine(const PackageLine& pkg) {
    std::string_view failure = packageFailure(pkg);
    if (!failure.empty()) {
      rep_.Errors.push_back(std::string(pkg.package) + ": " + std::string(failure));
      flush(pkg.package, false);
    } else {
      if (pkg.verb == "FAIL" && !hasFailure()) {
        rep_.Errors.push_back(std::string(pkg.package) + ": failed outside any test");
      }
      flush(pkg.package, true);
    }
  }

  bool hasFailure() const {
    for (const auto& p : pending_) {
      if (p.status == report::Failed) return true;
    }
    return false;
  }

  // Moves the pending results to the report and starts a new package block.
  void flush(std::string_view package, bool withOutput) {
    for (auto& p : pending_) {
      report::Result r;
      if (packageStyle_ && !package.empty()) {
        r.Identifier.reserve(package.size() + 1 + p.name.size());
        r.Identifier.append(package).append(1, '.').append(p.name);
      } else {
        r.Identifier = p.name;
      }
      r.Status = p.status;
      r.DurationMS = p.ms;
      if (withOutput && p.status == report::Failed) r.Output = assemble(p.output);
      rep_.Results.push_back(std::move(r));
    }
    pending_.clear();
    running_.clear();
    hasCurrent_ = false;
    currentOutput_ = nullptr;
    lastFailed_ = -1;
  }

  void appendLine(Pieces& out, std::string_view line, bool lf) {
    auto offset = static_cast<uint64_t>(line.data() - data_.data());
    uint64_t length = line.size() + (lf ? 1 : 0);
    if (!out.empty()) {
      Piece& last = out.back();
      if (!last.newline && last.offset + last.length == offset) {
        last.length += length;
        last.newline = !lf;
        return;
      }
    }
    out.push_back({offset, length, !lf});
  }

  std::string assemble(const Pieces& pieces) const {
    size_t n = 0;
    for (const Piece& p : pieces) n += p.length + (p.newline ? 1 : 0);
    std::string out;
    out.reserve(n);
    for (const Piece& p : pieces) {
      out.append(data_.data() + p.offset, p.length);
      if (p.newline) out += '\n';
    }
    return out;
  }

  std::string_view data_;
  bool packageStyle_;
  report::Report rep_;
  bool sawTestLine_ = false;
  std::vector<Pending> pending_;
  std::unordered_map<std::string_view, Pieces> running_;  // output by test name
  std::string_view current_;
  bool hasCurrent_ = false;
  Pieces* currentOutput_ = nullptr;
  ptrdiff_t lastFailed_ = -1;
};

}  // namespace

report::Report ParseText(std::string_view data, bool packageStyle) {
  return TextParser(data, packageStyle).run();
}

report::Report ParseText(std::istream& in, bool packageStyle) {
  Buffer b = ReadAll(in);
  return ParseText(b.view(), packageStyle);
}

}  // namespace trevok::ingest::gotest
