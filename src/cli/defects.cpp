// defect: list, show and change the product's bugs.
#include "cli/defects.h"

#include "ops/defects.h"
#include "ops/session.h"
#include "render/defects.h"

namespace trevok::cli {

namespace {

// Hands app.emit both forms of one defect: the JSON value and a renderer for readable text. The
// renderer ignores the format it is given, and it holds d by reference, so it must not be kept
// beyond this call.
void emitDefect(App& app, const ops::DefectDetail& d) {
  app.emit(Json(d), [&](std::ostream& out, output::Format) { render::Defect(out, d); });
}

// Shared by the flags and run lambdas of defect list through one shared_ptr. FlagSet keeps bare
// pointers into it, so the object has to outlive the parse.
struct DefectListOptions {
  ops::DefectQuery q;
  // Held apart from q because FlagSet::Int writes through a long long pointer; run copies it over.
  // It stays zero when --limit is absent.
  long long limit = 0;
};

Command defectList() {
  Command c = subCommand("defect list", "", "list defects, most critical first");
  auto o = std::make_shared<DefectListOptions>();
  // The [=] capture copies the shared_ptr, not the options, so what parsing stores here is what
  // run reads later.
  c.flags = [=](FlagSet& fs) {
    fs.Bool(&o->q.Open, "open", "only defects whose status is not closed");
    fs.String(&o->q.Criticality, "criticality", "critical, high, medium or low");
    fs.String(&o->q.Status, "status", "status name");
    fs.String(&o->q.Search, "search", "text in title");
    fs.String(&o->q.Archived, "archived",
              "include or only: list archived defects too, or only them (default: leave them out)");
    fs.Int(&o->limit, "limit", "show at most N items");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    // Arguments are checked before app.session() is called, so a usage error needs no session.
    noArgs("defect list", args);
    o->q.Limit = o->limit;
    auto s = app.session();
    auto list = checked([&] { return ops::ListDefects(*s, ctx, o->q); });
    app.emitList(list, [&](std::ostream& out, output::Format format) { render::Defects(out, format, list); });
  };
  return c;
}

Command defectShow() {
  Command c = subCommand("defect show", "<short ID|ID>", "show one defect with description, links and comments");
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    std::string ref = oneArg("defect show", "<short ID|ID>", args);
    auto s = app.session();
    emitDefect(app, ops::ShowDefect(*s, ctx, {ref}));
  };
  return c;
}

Command defectStatus() {
  Command c =
      subCommand("defect status", "<DF-17|ID> <status>", "move a defect to another status by name (developer role)");
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    ops::StatusChange change;
    // Unpacked in command-line order: "DF-17 closed" sets Ref to DF-17 and Status to closed.
    std::tie(change.Ref, change.Status) = statusArgs("defect status", args);
    auto s = app.session();
    emitDefect(app, checked([&] { return ops::SetDefectStatus(*s, ctx, change); }));
  };
  return c;
}

// Text flags write straight into in, while the priority, the lists and the body are parsed into
// storage of their own and copied into in by run.
struct DefectCreateOptions {
  ops::NewDefect in;
  long long priority = 0;
  // FlagSet::Var takes shared ownership of the value, so run reads items from the same object the
  // parser filled.
  std::shared_ptr<ListFlag> components = std::make_shared<ListFlag>();
  std::shared_ptr<ListFlag> capabilities = std::make_shared<ListFlag>();
  TextFlags body;
};

Command defectCreate() {
  Command c =
      subCommand("defect create", "",
                 "report a defect, optionally linked to a test case, a requirement, components and capabilities "
                 "(tester role)");
  auto o = std::make_shared<DefectCreateOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.String(&o->in.Title, "title", "title (required)");
    fs.String(&o->in.Criticality, "criticality", "critical, high, medium (default) or low");
    fs.Int(&o->priority, "priority", "priority: 1 is the highest, higher numbers come later, 0 for none");
    fs.String(&o->in.Status, "status", "initial status name");
    fs.String(&o->in.TestCase, "test", "test case revealing the defect: test identifier, short ID or ID");
    fs.String(&o->in.Requirement, "req", "requirement or task the defect violates, e.g. FR-12");
    fs.Var(o->components, "component", "component the defect affects (repeatable or comma-separated)");
    fs.Var(o->capabilities, "capability", "capability the defect affects (repeatable or comma-separated)");
    o->body.bind(fs, "body", "Markdown description");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs("defect create", args);
    // The trim serves only this test: a title of nothing but blanks is refused, while a good title
    // is passed on as typed.
    if (ops::trim(o->in.Title).empty()) throw usageErr("--title is required");
    o->in.Description = o->body.value(app, "body");
    // Zero, the value when --priority is absent, already means no priority, so there is no need to
    // ask whether the flag was given, as defect update must.
    o->in.Priority = o->priority;
    o->in.Components = o->components->items;
    o->in.Capabilities = o->capabilities->items;
    auto s = app.session();
    emitDefect(app, checked([&] { return ops::CreateDefect(*s, ctx, o->in); }));
  };
  return c;
}

struct DefectUpdateOptions {
  // Records which flags were on the command line. The number alone can't show it, since 0 is both
  // the default of priority and a value the user may ask for.
  FlagsSet given;
  long long priority = 0;
};

Command defectUpdate() {
  Command c = subCommand("defect update", "<DF-17>", "change a defect's priority (owner role)");
  auto o = std::make_shared<DefectUpdateOptions>();
  c.flags = [=](FlagSet& fs) {
    o->given.bind(fs);
    fs.Int(&o->priority, "priority", "priority: 1 is the highest, higher numbers come later, 0 for none");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    ops::DefectChange change;
    change.Ref = oneArg("defect update", "<DF-17>", args);
    // Empty when --priority is absent, which is refused because this command changes nothing else.
    // "--priority 0" does count as a change, so testing the number for zero here would lose it.
    auto priority = o->given.optionalPriority(o->priority);
    if (!priority) throw usageErr("nothing to change: give --priority");
    change.Priority = *priority;
    auto s = app.session();
    emitDefect(app, checked([&] { return ops::UpdateDefect(*s, ctx, change); }));
  };
  return c;
}

struct DefectLinkOptions {
  std::shared_ptr<ListFlag> reqs = std::make_shared<ListFlag>();
  std::shared_ptr<ListFlag> tests = std::make_shared<ListFlag>();
  std::shared_ptr<ListFlag> components = std::make_shared<ListFlag>();
  std::shared_ptr<ListFlag> capabilities = std::make_shared<ListFlag>();
};

// Builds both defect link and defect unlink, which differ in name, help text and the Unlink value
// sent. The run lambda outlives this call, so name and unlink must be captured by copy.
Command defectLink(bool unlink) {
  const std::string name = unlink ? "defect unlink" : "defect link";
  Command c =
      subCommand(name, "<DF-17>",
                 unlink ? "remove a defect's links to requirements, test cases, components or capabilities "
                          "(developer role)"
                        : "link a defect to requirements, test cases, components or capabilities (tester role)");
  auto o = std::make_shared<DefectLinkOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.Var(o->reqs, "req", "requirement or task, e.g. FR-12 (repeatable or comma-separated)");
    fs.Var(o->tests, "test", "test case: test identifier, short ID or ID (repeatable or comma-separated)");
    fs.Var(o->components, "component", "component name or ID (repeatable or comma-separated)");
    fs.Var(o->capabilities, "capability", "capability name or ID (repeatable or comma-separated)");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    ops::DefectLinks in;
    in.Defect = oneArg(name, "<DF-17>", args);
    in.Requirements = o->reqs->items;
    in.TestCases = o->tests->items;
    in.Components = o->components->items;
    in.Capabilities = o->capabilities->items;
    in.Unlink = unlink;
    // A flag such as --req "," adds nothing, because ListFlag drops blank pieces, so it can't
    // stand in for a real link target.
    if (in.empty()) throw usageErr("give --req, --test, --component or --capability");
    auto s = app.session();
    emitDefect(app, checked([&] { return ops::LinkDefect(*s, ctx, in); }));
  };
  return c;
}

// Builds the archive and unarchive commands. The parameter picks the name and help text and is
// also the state sent: true archives, false brings the defect back, both through
// SetDefectArchived.
Command defectArchive(bool archived) {
  const std::string name = archived ? "defect archive" : "defect unarchive";
  Command c = subCommand(name, "<DF-17|ID>",
                         archived ? "archive a closed defect, hiding it from default lists (owner role)"
                                  : "bring an archived defect back (owner role)");
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    ops::ArchiveChange change{.Ref = oneRef(name, args), .Archived = archived};
    auto s = app.session();
    emitDefect(app, checked([&] { return ops::SetDefectArchived(*s, ctx, change); }));
  };
  return c;
}

Command defectDelete() {
  Command c = subCommand("defect delete", "<DF-17|ID>", "delete a defect (owner role)");
  // On the heap so that the flag and run share one value. run reads it when invoked; copying the
  // bool while building the command would freeze it at false.
  auto yes = std::make_shared<bool>(false);
  c.flags = [=](FlagSet& fs) { fs.Bool(yes.get(), "yes", "confirm the deletion"); };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    std::string ref = oneArg("defect delete", "<identifier|ID> --yes", args);
    // Has to stay ahead of DeleteDefect, as --yes is the one confirmation this command asks for.
    confirmDelete("a defect", *yes);
    auto s = app.session();
    trevok::Ref deleted = checked([&] { return ops::DeleteDefect(*s, ctx, {ref}); });
    // The trim handles a defect without an identifier: DF-17 gives "defect DF-17", an empty
    // identifier gives "defect" with no trailing space.
    app.emitDeleted(ops::trim("defect " + deleted.identifier), deleted);
  };
  return c;
}

}  // namespace

// Calls defectLink and defectArchive twice, once for each direction. Every builder with flags
// makes its own options object, so values parsed for link never turn up in unlink, nor in a second
// group.
Command defectGroup() {
  Command g;
  g.name = "defect";
  g.summary = "defects (bugs and issues)";
  g.subs.push_back(defectList());
  g.subs.push_back(defectShow());
  g.subs.push_back(defectStatus());
  g.subs.push_back(defectCreate());
  g.subs.push_back(defectUpdate());
  g.subs.push_back(defectLink(false));
  g.subs.push_back(defectLink(true));
  g.subs.push_back(defectArchive(true));
  g.subs.push_back(defectArchive(false));
  g.subs.push_back(defectDelete());
  return g;
}

}  // namespace trevok::cli
