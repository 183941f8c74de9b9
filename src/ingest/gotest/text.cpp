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

struct Pending {
  std::string name;
  std::string_view status;
  int64_t ms;
  std::string output;  // a failed test's output; empty for others
};

class TextParser {
 public:
  TextParser(LineSource& lines, bool packageStyle) : lines_(lines), packageStyle_(packageStyle) {}

  report::Report run() {
    lines_.skipBOM();
    std::string_view line;
    while (lines_.next(line)) {
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      handle(line);
    }
    // Results that no package line closed keep their bare names.
    flush({}, true);
    if (!sawTestLine_ && rep_.Errors.empty()) {
      throw Error("no test results found (run `go test -v` or `go test -json`)");
    }
    return std::move(rep_);
  }

 private:
  void handle(std::string_view line) {
    RunLine run;
    ResultLine res;
    PackageLine pkg;
    if (matchRunLine(line, run)) {
      sawTestLine_ = true;
      if (run.verb == "PAUSE") return;
      if (!hasCurrent_ || current_ != run.name) {
        current_ = run.name;
        currentOutput_ = nullptr;
      }
      hasCurrent_ = true;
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
    std::string* out = nullptr;
    if (hasCurrent_) {
      if (currentOutput_ == nullptr) {
        auto it = running_.find(current_);
        if (it == running_.end()) it = running_.emplace(current_, pool_.take()).first;
        currentOutput_ = &it->second;
      }
      out = currentOutput_;
    } else if (lastFailed_ >= 0) {
      out = &pending_[static_cast<size_t>(lastFailed_)].output;
    }
    if (out != nullptr) {
      out->append(line);
      *out += '\n';
    }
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
    auto it = running_.find(p.name);
    if (it != running_.end()) {
      if (failed) {
        p.output = std::move(it->second);
      } else {
        pool_.give(std::move(it->second));
      }
      running_.erase(it);
    }
    if (hasCurrent_ && p.name == current_) hasCurrent_ = false;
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
        r.Identifier = std::move(p.name);
      }
      r.Status = p.status;
      r.DurationMS = p.ms;
      if (withOutput && p.status == report::Failed) r.Output = std::move(p.output);
      rep_.Results.push_back(std::move(r));
    }
    pending_.clear();
    for (auto& [name, out] : running_) pool_.give(std::move(out));
    running_.clear();
    hasCurrent_ = false;
    currentOutput_ = nullptr;
    lastFailed_ = -1;
  }

  LineSource& lines_;
  bool packageStyle_;
  report::Report rep_;
  bool sawTestLine_ = false;
  std::vector<Pending> pending_;
  std::unordered_map<std::string, std::string> running_;  // output by test name
  StringPool pool_;
  std::string current_;
  bool hasCurrent_ = false;
  std::string* currentOutput_ = nullptr;
  ptrdiff_t lastFailed_ = -1;
};

}  // namespace

report::Report ParseText(std::string_view data, bool packageStyle) {
  LineSource lines(data, data.size());
  return TextParser(lines, packageStyle).run();
}

report::Report parseTextStream(std::istream& in, Buffer start, bool packageStyle, size_t window) {
  LineSource lines(in, std::move(start), window);
  return TextParser(lines, packageStyle).run();
}

report::Report ParseText(std::istream& in, bool packageStyle) {
  try {
    return parseTextStream(in, Buffer(), packageStyle);
  } catch (const ReadFailure& f) {
    throw f.error;
  }
}

}  // namespace trevok::ingest::gotest
