// utest and test sync. Reports are read as streams (a report of hundreds of MB is never
// held whole); standard input is copied to standard output as it arrives, so a CI log shows
// the tests' progress while they run, and a copy whose reader went away stops without
// stopping the reading. A report that cannot be read or parsed ends the command before
// anything is sent.
#include "cli/utest.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "base/quote.h"
#include "base/text.h"
#include "client/client.h"
#include "client/testrun_upload.h"
#include "ingest/ingest.h"
#include "ops/session.h"
#include "ops/sync.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace trevok::cli {

namespace {

using ingest::report::Result;

// The exit code of `utest --exit-code` when a test failed.
constexpr int kTestsFailed = 4;

struct ReportFlags {
  std::string format = "auto";
  std::string style = "package";
  bool quiet = false;
  void bind(FlagSet& fs) {
    fs.String(&format, "format", "report format: auto, go-json, go-text or junit");
    fs.String(&style, "identifier-style",
              "how test identifiers are built: \"package\" (pkg/path.TestName, classname.name) or \"name\" (TestName)");
    fs.Bool(&quiet, "quiet", "do not copy stdin to stdout");
  }
};

// What the reports of one command held, report after report, besides their results
// (handed on one by one as they are read).
struct Parsed {
  std::vector<std::string> formats;  // as detected, one per report
  std::vector<std::string> errors;
  bool copyLost = false;  // standard output went away while the input was copied

  // The formats as sources ("go-test" for both Go formats), each once, joined by "+".
  std::string source() const {
    std::vector<std::string> seen;
    for (const auto& f : formats) {
      std::string s = ingest::Source(f);
      if (std::find(seen.begin(), seen.end(), s) == seen.end()) seen.push_back(s);
    }
    return text::join(seen, "+");
  }
};

// Parses one report from in under its name, handing its results to each; a read error of
// the input is reported as it is, a parse error with the report's name in front.
void parseInto(Parsed& p, std::istream& in, const platform::InputCopy& source, const std::string& name,
               const ReportFlags& f, const ingest::FormatResultSink& each) {
  ingest::ParseResult r;
  try {
    r = ingest::Parse(in, f.format, f.style, each);
  } catch (const Error& e) {
    if (source.readError()) throw usageErr(*source.readError());
    throw usageErr(Error::wrap(e, name + ": "));
  }
  if (source.readError()) throw usageErr(*source.readError());
  p.formats.push_back(std::move(r.Format));
  for (auto& e : r.Report.Errors) p.errors.push_back(std::move(e));
}

// Reads the reports named by files, or standard input without files; copy sends standard
// input on to standard output as it is read (unless quiet). Each result goes to each, in
// reading order, as soon as its report can no longer change it.
Parsed readReports(App& app, const Args& files, const ReportFlags& f, bool quiet, bool copy,
                   const ingest::FormatResultSink& each) {
  if (std::find(ingest::Formats.begin(), ingest::Formats.end(), f.format) == ingest::Formats.end()) {
    std::vector<std::string> names(ingest::Formats.begin(), ingest::Formats.end());
    throw usageErr("unknown --format " + quote(f.format) + " (use " + text::join(names, ", ") + ")");
  }
  if (f.style != "package" && f.style != "name") {
    throw usageErr("--identifier-style must be \"package\" or \"name\"");
  }
  Parsed p;
  if (files.empty()) {
    const bool direct = app.io.StdinFD >= 0;
    platform::InputCopy source(app.io.StdinFD, direct ? nullptr : app.io.Stdin,
                               copy && !quiet ? app.io.Stdout : nullptr, "stdin");
    std::istream in(&source);
    parseInto(p, in, source, "stdin", f, each);
    p.copyLost = source.copyLost();
    return p;
  }
  for (const auto& name : files) {
    const std::string path = platform::joinPath(app.io.Cwd, name);
    std::optional<platform::InputFile> file;
    try {
      file.emplace(path);
    } catch (const Error& e) {
      throw usageErr(e);
    }
    platform::InputCopy source(file->fd(), nullptr, nullptr, path);
    std::istream in(&source);
    parseInto(p, in, source, name, f, each);
  }
  return p;
}

// The first non-blank value of the environment variables, trimmed; "" when none has one.
std::string firstEnv(const App& app, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string v = text::trim(app.io.Getenv ? app.io.Getenv(name) : std::string());
    if (!v.empty()) return v;
  }
  return "";
}

// The trimmed output of a git command run in the working directory, or "" when git is
// missing, the directory is no repository, or git fails or takes more than 5 seconds.
std::string git(const App& app, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  auto out = platform::runForOutput(args, app.io.Cwd, std::chrono::seconds(5));
  return out ? text::trim(*out) : std::string();
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

std::string shortID(const std::string& id) { return id.substr(0, 8); }

std::string defectRef(const client::TestRunOutcome& r) {
  return r.DefectIdentifier.empty() ? shortID(r.DefectID) : r.DefectIdentifier;
}

std::string campaignLabel(const client::TestRunReport& reply) {
  std::string label = reply.Campaign ? "campaign " + quote(reply.Campaign->Name) : "campaign";
  if (!reply.Environment.empty()) label += " [" + reply.Environment + "]";
  return label;
}

int64_t countOf(const client::Counts& summary, const char* key) {
  auto it = summary.find(key);
  return it == summary.end() ? 0 : it->second;
}

// The outcomes the server did not record, with their printed reasons in byte order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kUnrecorded = {{
    {"environment_required", "needs --env"},
    {"unknown_test_case", "no automatic test case"},
    {"not_in_campaign", "not in the campaign"},
}};

// The outcomes of the server's reply as the text output shows them, gathered one by one
// as the reply is read: a run of a hundred thousand tests is never held as records.
struct OutcomeText {
  bool keepRows = false;                                 // the dry-run table's rows
  std::string updated;                                   // the lines of updated results
  std::string failedUnrecorded;                          // the lines of failed results not recorded
  std::array<int64_t, kUnrecorded.size()> unrecorded{};  // the others not recorded, by reason
  std::vector<std::vector<std::string>> rows;            // the dry-run table's rows

  void restart() {
    const bool rows = keepRows;
    *this = OutcomeText();
    keepRows = rows;
  }

  void add(const client::TestRunOutcome& r) {
    if (r.Outcome == std::string_view("updated")) {
      std::string status = text::upper(r.Status);
      if (status.size() < 7) status.append(7 - status.size(), ' ');
      updated += "  " + status + " " + r.TestIdentifier + " (" + r.PreviousStatus + " \u2192 " + r.Status + ")";
      if (!r.Defect.empty()) updated += ", defect " + defectRef(r) + " " + r.Defect;
      updated += '\n';
    }
    for (size_t i = 0; i < kUnrecorded.size(); ++i) {
      if (r.Outcome != kUnrecorded[i].first) continue;
      if (r.Status == "failed") {
        failedUnrecorded += "  FAILED  " + r.TestIdentifier + " (not recorded: ";
        failedUnrecorded += kUnrecorded[i].second;
        failedUnrecorded += ")\n";
      } else {
        ++unrecorded[i];
      }
    }
    if (keepRows) {
      std::string effect = r.Outcome == "updated" ? r.PreviousStatus + " \u2192 " + r.Status : r.Outcome;
      if (!r.Defect.empty()) effect += ", defect " + r.Defect;
      rows.push_back({r.TestIdentifier, r.Status, r.TestCaseID.empty() ? "-" : shortID(r.TestCaseID), effect});
    }
  }
};

void writeUnmatched(std::string& out, const OutcomeText& o) {
  out += o.failedUnrecorded;
  bool any = false;
  for (size_t i = 0; i < kUnrecorded.size(); ++i) {
    if (o.unrecorded[i] == 0) continue;
    any = true;
    out += "trevok: " + std::to_string(o.unrecorded[i]) + " other tests not recorded: ";
    out += kUnrecorded[i].second;
    out += '\n';
  }
  if (any) {
    out += "trevok: `trevok utest --dry-run` lists them; `trevok test sync` creates missing test cases\n";
  }
}

void writeRecorded(std::string& out, const client::TestRunReport& reply, const OutcomeText& o) {
  const auto& sum = reply.Summary;
  out += "trevok: recorded in " + campaignLabel(reply) + ": " + std::to_string(countOf(sum, "updated")) + " updated, " +
         std::to_string(countOf(sum, "unchanged")) + " unchanged";
  const int64_t created = countOf(sum, "defects_created"), reused = countOf(sum, "defects_reused");
  if (created + reused > 0) {
    out += ", defects: " + std::to_string(created) + " created, " + std::to_string(reused) + " reused";
  }
  out += '\n';
  out += o.updated;
  writeUnmatched(out, o);
}

void writeDryRun(std::string& out, const client::TestRunReport& reply, OutcomeText& o) {
  if (reply.Campaign) {
    out += "trevok: dry run against " + campaignLabel(reply) + " \u2014 nothing recorded\n";
  } else {
    out += "trevok: dry run \u2014 no active campaign, nothing would be recorded\n";
  }
  o.rows.insert(o.rows.begin(), {"TEST", "STATUS", "TEST CASE", "EFFECT"});
  out += output::align(o.rows);
}

// What utest writes besides the server's reply.
struct RunSummary {
  std::string format;  // the reports' formats, joined by ","
  std::string revision;
  std::string branch;
  std::map<std::string, int64_t> parsed;  // results by status
  size_t total = 0;
  std::vector<std::string> errors;
  bool failed = false;
  bool copyLost = false;
};

// Writes the run's summary and what the server did (reply; none when nothing was sent).
// In the text forms the reply's outcomes are those gathered in outcomes.
void emitTestRun(App& app, const RunSummary& run, const std::optional<client::TestRunReport>& reply,
                 OutcomeText& outcomes) {
  std::ostream& out = *app.io.Stdout;
  if (app.format == output::Format::JSON) {
    Json v = Json::object();
    v["format"] = run.format;
    if (!run.revision.empty()) v["revision"] = run.revision;
    if (!run.branch.empty()) v["branch"] = run.branch;
    Json parsed = Json::object();
    for (const auto& [status, n] : run.parsed) parsed[status] = n;
    v["parsed"] = std::move(parsed);
    Json errors = Json::array();
    for (const auto& e : run.errors) errors.push_back(e);
    v["errors"] = std::move(errors);
    v["report"] = reply ? Json(*reply) : Json(nullptr);
    v["tests_failed"] = run.failed;
    output::WriteJSON(out, v);
    return;
  }
  auto count = [&](const char* status) { return std::to_string(run.parsed.at(status)); };
  std::string t = "\ntrevok: " + std::to_string(run.total) + " tests parsed (" + count("passed") + " passed, " +
                  count("failed") + " failed, " + count("skipped") + " skipped)";
  for (const auto& e : run.errors) t += "\n  error: " + firstLine(e);
  t += '\n';
  if (!reply) {
    t += "trevok: nothing to upload\n";
  } else if (reply->DryRun) {
    writeDryRun(t, *reply, outcomes);
  } else if (reply->Recorded) {
    writeRecorded(t, *reply, outcomes);
  } else {
    t += "trevok: no active campaign \u2014 results not recorded\n";
    writeUnmatched(t, outcomes);
  }
  out.write(t.data(), static_cast<std::streamsize>(t.size()));
  out.flush();
  // Standard output that went away during the copy takes the summary with it; the run
  // was recorded all the same.
  if (!run.copyLost) output::checkWrite(out);
}

struct UtestOptions {
  ReportFlags report;
  std::string env;
  std::string campaign;
  std::string revision;
  std::string branch;
  bool dryRun = false;
  bool exitCode = false;
};

// The size of the results' text from which a run read from standard input goes to the
// server while the report is still being read (client::TestRunUpload): smaller runs are
// sent whole, in one ordinary request, once the report has ended.
constexpr size_t kStreamFrom = size_t{1} << 20;

void runUtest(const Ctx& ctx, App& app, const Args& files, const UtestOptions& o) {
  auto s = app.session();
  // A reader of standard output that goes away ends the copy, not the upload.
  platform::BrokenPipeTolerated tolerated;
  RunSummary run;
  run.parsed = {{"passed", 0}, {"failed", 0}, {"skipped", 0}};
  bool located = false;
  auto locate = [&] {  // revision and branch
    if (located) return;
    located = true;
    run.revision = o.revision;
    if (run.revision.empty()) {
      run.revision = firstEnv(
          app, {"GITHUB_SHA", "CI_COMMIT_SHA", "BUILD_SOURCEVERSION", "BITBUCKET_COMMIT", "CIRCLE_SHA1", "GIT_COMMIT"});
    }
    if (run.revision.empty()) run.revision = git(app, {"rev-parse", "HEAD"});
    run.branch = o.branch;
    if (run.branch.empty()) {
      run.branch = firstEnv(app, {"GITHUB_HEAD_REF", "GITHUB_REF_NAME", "CI_COMMIT_REF_NAME", "BUILD_SOURCEBRANCHNAME",
                                  "BITBUCKET_BRANCH", "CIRCLE_BRANCH", "GIT_BRANCH"});
    }
    if (run.branch.empty()) {
      run.branch = git(app, {"rev-parse", "--abbrev-ref", "HEAD"});
      if (run.branch == "HEAD") run.branch.clear();  // a detached checkout
    }
  };
  std::string source;  // of the reports read so far
  std::string campaignID;

  // The text forms take the outcomes as they are read (the dry-run table only for a dry
  // run); JSON keeps them in the report.
  OutcomeText outcomes;
  outcomes.keepRows = o.dryRun;
  client::OutcomeSink sink;
  if (app.format != output::Format::JSON) {
    sink = [&outcomes](size_t i, client::TestRunOutcome&& r) {
      if (i == 0) outcomes.restart();  // a second reading of the answer
      outcomes.add(r);
    };
  }
  // Only a single report whose run goes to the active campaign can go out while it is
  // read: a campaign named is looked up once the reports have been read, and the source of
  // several reports is known at the end.
  const bool mayStream = files.empty() && o.campaign.empty();
  client::TestRunUpload upload(
      *s->C, ctx, s->ProductID,
      [&] {
        locate();
        return client::TestRun{.Source = source,
                               .CampaignID = campaignID,
                               .Environment = o.env,
                               .Revision = run.revision,
                               .Branch = run.branch,
                               .DryRun = o.dryRun,
                               .Results = {}};
      },
      mayStream ? kStreamFrom : 0, sink);
  Parsed p =
      readReports(app, files, o.report, o.report.quiet, app.format != output::Format::JSON,
                  [&](const std::string& format, Result&& r) {
                    source = ingest::Source(format);
                    ++run.parsed[r.Status];
                    ++run.total;
                    run.failed = run.failed || r.Status == "failed";
                    upload.add({std::move(r.Identifier), std::move(r.Status), std::move(r.Output), r.DurationMS});
                  });
  run.format = text::join(p.formats, ",");
  source = p.source();
  locate();
  if (!o.campaign.empty()) campaignID = s->CampaignID(ctx, o.campaign);
  run.failed = run.failed || !p.errors.empty();
  run.errors = std::move(p.errors);
  run.copyLost = p.copyLost;

  std::optional<client::TestRunReport> reply;
  if (upload.count() > 0) reply = upload.finish();
  emitTestRun(app, run, reply, outcomes);
  if (o.exitCode && run.failed) throw Error::silent(kTestsFailed);
}

struct SyncOptions {
  ReportFlags report;
  std::string capability;
  std::string component;
  std::string pyramidLevel;
  std::string req;
  std::shared_ptr<ListFlag> constraints = std::make_shared<ListFlag>();
  bool dryRun = false;
};

void writeSync(App& app, const ops::SyncResult& r) {
  if (app.format == output::Format::JSON) {
    output::WriteJSON(*app.io.Stdout, Json(r));
    return;
  }
  std::string t = std::to_string(r.Created.size()) + " test cases " + (r.DryRun ? "would create" : "created") + ", " +
                  std::to_string(r.Existing) + " already existed\n";
  for (const auto& c : r.Created) t += "  " + c.TestIdentifier + "  " + c.Title + "\n";
  if (!r.Created.empty() && !r.DryRun) {
    t += "New test cases join campaigns created from now on; an active campaign keeps its scope.\n";
  }
  *app.io.Stdout << t;
  app.io.Stdout->flush();
  output::checkWrite(*app.io.Stdout);
}

}  // namespace

Command utestCommand() {
  Command c;
  c.name = "utest";
  c.args = "[report files\u2026]";
  c.summary = "record automated test results in the active testing campaign (reads stdin without files)";
  auto o = std::make_shared<UtestOptions>();
  c.flags = [=](FlagSet& fs) {
    o->report.bind(fs);
    fs.String(&o->env, "env", "runtime environment of this run, e.g. linux-amd64");
    fs.String(&o->campaign, "campaign", "campaign name or ID (default: the active campaign)");
    fs.String(&o->revision, "revision", "VCS revision tested (default: from CI variables or git)");
    fs.String(&o->branch, "branch", "VCS branch tested (default: from CI variables or git)");
    fs.Bool(&o->dryRun, "dry-run", "show how tests map to test cases without recording anything");
    fs.Bool(&o->exitCode, "exit-code", "exit " + std::to_string(kTestsFailed) + " if any test failed");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) { runUtest(ctx, app, args, *o); };
  c.streams = true;
  return c;
}

Command testSync() {
  Command c = subCommand("test sync", "[report files\u2026]",
                         "create automatic test cases for tests in a report that have none (developer role)");
  auto o = std::make_shared<SyncOptions>();
  c.flags = [=](FlagSet& fs) {
    o->report.bind(fs);
    fs.String(&o->capability, "capability", "capability (name or ID) to file new test cases under");
    fs.String(&o->component, "component", "component (name or ID) to file new test cases under");
    fs.String(&o->pyramidLevel, "pyramid-level", "pyramid level (name or ID) of new test cases, e.g. unit");
    fs.String(&o->req, "req", "requirement the new test cases verify, e.g. FR-12");
    fs.Var(o->constraints, "constraint",
           "constraint the new test cases verify, e.g. SC-30 (repeatable or comma-separated)");
    fs.Bool(&o->dryRun, "dry-run", "list the test cases that would be created");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    auto s = app.session();
    // Standard input is never copied here, so --quiet has no effect.
    ops::TestSync in;
    readReports(app, args, o->report, true, false,
                [&in](const std::string&, Result&& r) { in.Identifiers.push_back(std::move(r.Identifier)); });
    if (in.Identifiers.empty()) throw usageErr("the report contains no tests");
    in.Capability = o->capability;
    in.Component = o->component;
    in.PyramidLevel = o->pyramidLevel;
    in.Requirement = o->req;
    in.Constraints = o->constraints->items;
    in.DryRun = o->dryRun;
    ops::SyncResult result;
    try {
      result = ops::SyncTestCases(*s, ctx, in);
    } catch (const ops::SyncError& e) {
      // What was complete before the failure is shown, then the failure.
      if (!e.Partial.Created.empty()) writeSync(app, e.Partial);
      throw usageIfInput(e);
    } catch (const Error& e) {
      throw usageIfInput(e);
    }
    writeSync(app, result);
  };
  c.streams = true;
  return c;
}

}  // namespace trevok::cli
