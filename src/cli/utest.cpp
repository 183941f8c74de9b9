// utest and test sync: their flags and wiring. The reports are read by ops::ReadReports;
// utest's run is ops::RecordTestRun, shown by render::TestRun.
#include "cli/utest.h"

#include <memory>
#include <string>
#include <utility>

#include "ops/session.h"
#include "ops/sync.h"
#include "ops/utest.h"
#include "platform/process.h"
#include "render/utest.h"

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
  ops::ReportInput input(const Args& files, bool copy) const {
    return ops::ReportInput{.Files = files, .Format = format, .IdentifierStyle = style, .Copy = copy && !quiet};
  }
};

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
  const bool json = app.format == output::Format::JSON;
  ops::TestRunInput in{.Reports = o.report.input(files, !json),
                       .Environment = o.env,
                       .Campaign = o.campaign,
                       .Revision = o.revision,
                       .Branch = o.branch,
                       .DryRun = o.dryRun};
  const ops::UtestView v = ops::RecordTestRun(*s, ctx, app.io, in, kStreamFrom);
  std::ostream& out = *app.io.Stdout;
  if (json) {
    output::WriteJSON(out, Json(v));
  } else {
    render::TestRun(out, v);
    out.flush();
    // Standard output that went away during the copy takes the summary with it; the run
    // was recorded all the same.
    if (!v.CopyLost) output::checkWrite(out);
  }
  if (o.exitCode && v.Failed) throw Error::silent(kTestsFailed);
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
    ops::ReadReports(app.io, o->report.input(args, false),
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
