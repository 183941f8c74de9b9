// test, campaign and context: test cases, testing campaigns and the product briefing.
// Every argument and flag check runs before the session is opened.
#include "cli/testcases.h"

#include <utility>
#include <vector>

#include "cli/utest.h"
#include "ops/campaigns.h"
#include "ops/context.h"
#include "ops/session.h"
#include "ops/testcases.h"
#include "render/context.h"
#include "render/testcases.h"

namespace trevok::cli {

namespace {

// Joins with single spaces and gives "" for no arguments, which campaign status passes on as it
// is.
std::string joinArgs(const Args& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) out += (i ? " " : "") + args[i];
  return out;
}

void emitTestCase(App& app, const ops::TestCaseDetail& d) {
  // The format is ignored, so table and md print the same text.
  app.emit(Json(d), [&](std::ostream& out, output::Format) { render::TestCase(out, d); });
}

// The two mode flags and the limit are kept beside the query because they need a check or a
// conversion before they go into it.
struct ListOptions {
  ops::TestCaseQuery q;
  bool automatic = false;
  bool manual = false;
  long long limit = 0;
};

Command testList() {
  Command c = subCommand("test list", "", "list test cases");
  auto o = std::make_shared<ListOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.Bool(&o->automatic, "automatic", "only automatic test cases");
    fs.Bool(&o->manual, "manual", "only manual test cases");
    fs.String(&o->q.Component, "component", "component name or ID");
    fs.String(&o->q.Capability, "capability", "capability name or ID");
    fs.String(&o->q.Search, "search", "text in title or test identifier");
    fs.Int(&o->limit, "limit", "show at most N items");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs("test list", args);
    // Must come before the mode is chosen, since the expression below would quietly prefer
    // automatic when both flags are set.
    if (o->automatic && o->manual) throw usageErr("--automatic and --manual are mutually exclusive");
    // Works on a copy, so the parsed options stay as they were. With --manual alone Mode becomes
    // "manual"; with neither flag it stays empty and Limit stays 0 unless --limit is given.
    ops::TestCaseQuery q = o->q;
    q.Mode = o->automatic ? "automatic" : o->manual ? "manual" : "";
    q.Limit = o->limit;
    auto s = app.session();
    auto list = checked([&] { return ops::ListTestCases(*s, ctx, q); });
    app.emitList(list, [&](std::ostream& out, output::Format format) { render::TestCases(out, format, list); });
  };
  return c;
}

Command testShow() {
  Command c = subCommand("test show", "<test identifier|short ID|ID>",
                         "show one test case with covered requirements, results and defects");
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    // Takes a single argument, unlike capability show, which joins several words into one name.
    std::string ref = oneArg("test show", "<test identifier|short ID|ID>", args);
    auto s = app.session();
    emitTestCase(app, ops::ShowTestCase(*s, ctx, {ref}));
  };
  return c;
}

// The list is held by its own pointer because fs.Var is handed a shared flag object; run reads the
// collected items through the same pointer. Each LinkOptions creates its own list, so link and
// unlink do not share one.
struct LinkOptions {
  std::string req;
  std::shared_ptr<ListFlag> constraints = std::make_shared<ListFlag>();
  std::string capability;
  std::string component;
};

// Builds link and unlink from the same flags and checks; unlink changes the name, the summary and
// the Unlink field.
Command testLink(bool unlink) {
  const std::string name = unlink ? "test unlink" : "test link";
  Command c = subCommand(
      name, "<test identifier|short ID>",
      unlink ? "remove a test case's link to a requirement, constraints, capability or component (developer role)"
             : "link a test case to a requirement, constraints, capability or component (developer role)");
  auto o = std::make_shared<LinkOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.String(&o->req, "req", "requirement, e.g. FR-12");
    fs.Var(o->constraints, "constraint", "constraint the test verifies, e.g. SC-30 (repeatable or comma-separated)");
    fs.String(&o->capability, "capability", "capability name or ID");
    fs.String(&o->component, "component", "component name or ID");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    // The count is checked here so that the usage text can name the flags, one of which the
    // command also requires.
    if (args.size() != 1) {
      throw usageErr("usage: trevok " + name +
                     " <test> [--req FR-12] [--constraint SC-30] [--capability \u2026] [--component \u2026]");
    }
    ops::TestCaseLinks in{.TestCase = args[0],
                          .Requirement = o->req,
                          .Constraints = o->constraints->items,
                          .Capability = o->capability,
                          .Component = o->component,
                          .Unlink = unlink};
    // One target is enough, and several may be combined in one call, for example --req FR-12 with
    // --component. With none there would be nothing to link, so the command stops before a session
    // is opened.
    if (in.Requirement.empty() && in.Constraints.empty() && in.Capability.empty() && in.Component.empty()) {
      throw usageErr("give --req, --constraint, --capability or --component");
    }
    auto s = app.session();
    emitTestCase(app, checked([&] { return ops::LinkTestCase(*s, ctx, in).Item; }));
  };
  return c;
}

Command campaignStatus() {
  Command c = subCommand("campaign status", "[name|ID]",
                         "show the active (or named) testing campaign: verdict, counts, results needing attention");
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    auto s = app.session();
    // The words form one name, so a campaign called Spring release needs no quotes. Without
    // arguments the reference is empty, which stands for the active campaign.
    ops::CampaignStatusView v = ops::CampaignStatus(*s, ctx, {joinArgs(args)});
    app.emit(Json(v), [&](std::ostream& out, output::Format) { render::Campaign(out, v); });
  };
  return c;
}

}  // namespace

// Names must start with "test " for the lookup in runWith, and the order here is the order shown
// in the group's help.
Command testGroup() {
  Command g;
  g.name = "test";
  g.summary = "test cases";
  g.subs.push_back(testList());
  g.subs.push_back(testShow());
  g.subs.push_back(testSync());
  g.subs.push_back(testLink(false));
  g.subs.push_back(testLink(true));
  return g;
}

// A group even with a single subcommand, so "campaign" alone prints the group's usage and returns
// 1.
Command campaignGroup() {
  Command g;
  g.name = "campaign";
  g.summary = "testing campaigns";
  g.subs.push_back(campaignStatus());
  return g;
}

// Has no subcommands, so runWith calls run directly and a word after "context" arrives as an
// argument, which noArgs rejects.
Command contextCommand() {
  Command c;
  c.name = "context";
  c.summary = "product briefing for agents: structure, constraints, current work, open defects, testing";
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    noArgs("context", args);
    auto s = app.session();
    ops::ContextView v = ops::Context(*s, ctx);
    // Table and md share one text briefing; just JSON takes the other path.
    if (app.format != output::Format::JSON) {
      render::Context(*app.io.Stdout, v);
    } else {
      // The current work is the long part: written item by item, the rest as one value.
      std::vector<ops::RequirementSummary> work = std::exchange(v.InProgress, {});
      // The exchange has emptied v.InProgress, so Json(v) does not build the long list as well.
      // The entries are written from work by index under "in_progress", and work must live until
      // this call returns.
      output::WriteJSONWithObjects(*app.io.Stdout, Json(v), "in_progress", work.size(),
                                   [&](output::ObjectText& o, size_t i) { writeJSON(o, work[i]); });
    }
  };
  return c;
}

}  // namespace trevok::cli
