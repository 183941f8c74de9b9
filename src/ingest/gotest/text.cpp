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
    // Most lines are output: their first byte rules out each recogniser before it runs.
    char first = line.empty() ? '\0' : line.front();
    bool mayRun = first == '=';
    bool mayResult = first == '-' || first == ' ' || first == '\t' || first == '\n' || first == '\f' || first == '\r';
    bool mayPackage = first == 'o' || first == 'F' || first == '?';
    if (mayRun && matchRunLine(line, run)) {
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
    if (mayResult && matchResultLine(line, res)) {
      sawTestLine_ = true;
      resultLine(res);
      return;
    }
    if (mayPackage && matchPackageLine(line, pkg)) {
      packageLine(pkg);
      return;
    }
    if ((first == 'P' || first == 'F') && (line == "PASS" || line == "FAIL")) return;
    std::string* out = nullptr;
    if (hasCurrent_) {
      if (currentOutput_ == nullptr) {
        auto it = running_.find(current_);
        if (it == running_.end()) it = running_.emplace(current_, pool_.take()).first;
        currentOutput_ = &it->second;
      }
      out = currentOutput_;
    } else if (lastFailed_ >= 0) {
      out = &rep_.Results[static_cast<size_t>(lastFailed_)].Output;
    }
    if (out != nullptr) {
      out->append(line);
      *out += '\n';
    }
  }

  // Results go to the report at once, under their bare names; the package line that
  // closes the block then prefixes them (room for the prefix is kept from the start).
  void resultLine(const ResultLine& res) {
    report::Result r;
    r.Identifier.reserve(prefixRoom_ + res.name.size());
    r.Identifier = res.name;
    r.Status = res.verb == "FAIL" ? report::Failed : res.verb == "PASS" ? report::Passed : report::Skipped;
    double seconds = 0;
    r.DurationMS = parseDecimal(res.seconds, seconds) ? durationMS(seconds) : 0;
    bool failed = r.Status == report::Failed;
    // The test is over: a failed test takes the output collected under its name, the
    // output of any other is dropped now rather than at the end of the package.
    auto it = running_.find(res.name);
    if (it != running_.end()) {
      if (failed) {
        r.Output = std::move(it->second);
      } else {
        pool_.give(std::move(it->second));
      }
      running_.erase(it);
    }
    if (hasCurrent_ && res.name == current_) hasCurrent_ = false;
    currentOutput_ = nullptr;
    blockFailed_ = blockFailed_ || failed;
    rep_.Results.push_back(std::move(r));
    lastFailed_ = failed ? static_cast<ptrdiff_t>(rep_.Results.size() - 1) : -1;
  }

  void packageLine(const PackageLine& pkg) {
    std::string_view failure = packageFailure(pkg);
    if (!failure.empty()) {
      rep_.Errors.push_back(std::string(pkg.package) + ": " + std::string(failure));
      flush(pkg.package, false);
    } else {
      if (pkg.verb == "FAIL" && !blockFailed_) {
        rep_.Errors.push_back(std::string(pkg.package) + ": failed outside any test");
      }
      flush(pkg.package, true);
    }
  }

  // Ends the package block: its results get the package prefix, or in a block closed by a
  // build failure lose the output collected for them.
  void flush(std::string_view package, bool withOutput) {
    for (size_t i = blockStart_; i < rep_.Results.size(); ++i) {
      report::Result& r = rep_.Results[i];
      if (packageStyle_ && !package.empty()) {
        r.Identifier.insert(0, 1, '.');
        r.Identifier.insert(0, package);
      }
      if (!withOutput) r.Output.clear();
    }
    if (package.size() + 1 > prefixRoom_) prefixRoom_ = package.size() + 1;
    blockStart_ = rep_.Results.size();
    blockFailed_ = false;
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
  size_t blockStart_ = 0;     // first result of the current package block
  bool blockFailed_ = false;  // whether a result of the block failed
  size_t prefixRoom_ = 0;     // the longest package prefix so far
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> running_;  // by name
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
