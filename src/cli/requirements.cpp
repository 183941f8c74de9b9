// req and task: list, show and change requirements and tasks. Every argument and flag
// check runs before the session is opened.
#include "cli/requirements.h"

#include "base/quote.h"
#include "ops/requirements.h"
#include "ops/session.h"
#include "render/requirements.h"

namespace trevok::cli {

namespace {

// Builds the command tree for requirements and tasks, once per group. Each builder returns a
// command whose flags callback, where there is one, binds options held by a shared pointer, and
// whose run callback checks its input, opens a session, calls one operation and prints the result.
// The group's kind runs through all of it: empty admits both kinds, while "task" removes the flags
// that make no sense there and confines the operations to tasks. The commands that show or change
// an item without deleting it print it in full.
void emitRequirement(App& app, const ops::RequirementDetail& d) {
  app.emit(Json(d), [&](std::ostream& out, output::Format) { render::Requirement(out, d); });
}

// The group a builder makes: its name, and the kind every operation is held to.
struct Group {
  std::string name;
  std::string kind;  // "" or "task"
  // For the group "task", the word "list" gives "task list", which serves as the command's name
  // and in its usage errors.
  std::string cmd(const std::string& word) const { return name + " " + word; }
};

Command listCommand(const Group& g, const std::string& groupSummary) {
  Command c = subCommand(g.cmd("list"), "", "list " + groupSummary);
  // The callbacks copy the pointer, not the query, so what the parser stores through flags is what
  // run reads later.
  auto q = std::make_shared<ops::RequirementQuery>();
  auto limit = std::make_shared<long long>(0);
  c.flags = [=](FlagSet& fs) {
    // A group with a fixed kind does not define the flag at all, so "task list --kind requirement"
    // is a flag error and not a silent override.
    if (g.kind.empty()) fs.String(&q->Kind, "kind", "requirement or task (default: both)");
    fs.String(&q->Status, "status", "status name");
    fs.String(&q->Category, "category", "category prefix or name");
    fs.String(&q->Sprint, "sprint", "sprint name or ID, or \"current\"");
    fs.String(&q->Search, "search", "text in title or identifier");
    fs.Bool(&q->Open, "open", "only items whose status is not closed");
    fs.Bool(&q->Active, "active", "only items activated for work");
    fs.Bool(&q->Coarse, "coarse", "only items that need refinement");
    fs.String(&q->Archived, "archived",
              "include or only: list archived items too, or only them (default: leave them out)");
    fs.Int(limit.get(), "limit", "show at most N items");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs(g.cmd("list"), args);
    if (!g.kind.empty()) q->Kind = g.kind;
    // FlagSet::Int needs a long long to write to, so the limit is parsed on its own and copied
    // here. It stays 0 when the flag is not given.
    q->Limit = *limit;
    auto s = app.session();
    auto list = checked([&] { return ops::ListRequirements(*s, ctx, *q); });
    app.emitList(list, [&](std::ostream& out, output::Format format) { render::Requirements(out, format, list); });
  };
  return c;
}

// The kind is not part of the lookup, so the item is fetched first and compared afterwards.
Command showCommand(const Group& g) {
  Command c = subCommand(g.cmd("show"), "<FR-12|ID>",
                         "show one item with description, definition of done, tests, defects and comments");
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    std::string ref = oneArg(g.cmd("show"), "<identifier|ID>", args);
    auto s = app.session();
    ops::RequirementDetail d = ops::ShowRequirement(*s, ctx, {ref});
    // An item of the other kind is reported as not found: "task show FR-12" fails this way when
    // FR-12 is a requirement, even though it exists.
    if (!g.kind.empty() && d.Summary.Kind != g.kind) throw Error::notFound(g.kind, ref);
    emitRequirement(app, d);
  };
  return c;
}

Command statusCommand(const Group& g) {
  Command c =
      subCommand(g.cmd("status"), "<FR-12|ID> <status>", "move an item to another status by name (developer role)");
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    ops::StatusChange in;
    // statusArgs joins all words after the item, so a status such as In Review needs no quotes.
    std::tie(in.Ref, in.Status) = statusArgs(g.cmd("status"), args);
    in.Kind = g.kind;
    auto s = app.session();
    emitRequirement(app, checked([&] { return ops::SetRequirementStatus(*s, ctx, in); }));
  };
  return c;
}

// What the parser fills in for create. Priority, capabilities and the two texts are kept beside
// the item, because they are parsed in another form and copied into it when the command runs.
struct CreateOptions {
  ops::NewBacklogItem in;
  long long priority = 0;
  RepeatedFlag capabilities;
  TextFlags body, dod;
};

Command createCommand(const Group& g) {
  Command c =
      subCommand(g.cmd("create"), "", "create a task or requirement, e.g. to split up a requirement (owner role)");
  auto o = std::make_shared<CreateOptions>();
  // Has to be set before the flags are defined, since the parser takes a flag's default from its
  // target at that moment. Without --kind, the group for both kinds therefore creates a task.
  o->in.Kind = "task";
  c.flags = [=](FlagSet& fs) {
    if (g.kind.empty()) fs.String(&o->in.Kind, "kind", "task or requirement");
    fs.String(&o->in.Title, "title", "title (required)");
    fs.String(&o->in.Category, "category", "category prefix or name (default: the product's default)");
    fs.String(&o->in.Parent, "parent", "identifier of the requirement this item refines, e.g. FR-12");
    fs.String(&o->in.Status, "status", "initial status name");
    fs.Int(&o->priority, "priority", "priority: 1 is the highest, higher numbers come later, 0 for none");
    if (g.kind.empty()) {
      // A view of the options' list, so the parsed values land in the record.
      fs.Var(std::shared_ptr<FlagValue>(o, &o->capabilities), "capability",
             "capability the requirement belongs to, by name; repeat for several (requirements only)");
    }
    o->body.bind(fs, "body", "Markdown description");
    o->dod.bind(fs, "dod", "Markdown definition of done");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs(g.cmd("create"), args);
    // Works on a copy, so the parsed options stay as they were.
    ops::NewBacklogItem in = o->in;
    if (!g.kind.empty()) in.Kind = g.kind;
    // Trimming serves the check alone: a title of blanks is refused, while any other title is
    // passed on as typed.
    if (ops::trim(in.Title).empty()) throw usageErr("--title is required");
    in.Priority = o->priority;
    in.Capabilities = o->capabilities.items;
    // Reads the files before the session is opened, so an unreadable one fails without a request.
    // The body comes first: if both texts name "-", it takes standard input up to its end.
    in.Description = o->body.value(app, "body");
    in.DefinitionOfDone = o->dod.value(app, "dod");
    auto s = app.session();
    emitRequirement(app, checked([&] { return ops::CreateBacklogItem(*s, ctx, in); }));
  };
  return c;
}

struct UpdateOptions {
  FlagsSet given;
  std::string parent;
  long long priority = 0;
};

Command updateCommand(const Group& g) {
  Command c = subCommand(g.cmd("update"), "<FR-12|ID>", "change an item's parent or priority (owner role)");
  auto o = std::make_shared<UpdateOptions>();
  c.flags = [=](FlagSet& fs) {
    // Keeps hold of the flag set, so that run can ask which flags were given. The values alone do
    // not tell: an empty parent may mean "not given" or "move to the top level".
    o->given.bind(fs);
    fs.String(&o->parent, "parent", "new parent, e.g. FR-3; \"\" moves the item to the top level");
    fs.Int(&o->priority, "priority", "priority: 1 is the highest, higher numbers come later, 0 for none");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    if (args.size() != 1) {
      throw usageErr("usage: trevok " + g.cmd("update") + " <FR-12|ID> [--parent <FR-3|\"\">] [--priority N]");
    }
    ops::BacklogItemChange in;
    in.Ref = args[0];
    // Leaving out --parent gives no value, which leaves the parent alone, while --parent "" gives
    // an empty one, the request for the top level.
    in.Parent = o->given.optional("parent", o->parent);
    if (auto p = o->given.optionalPriority(o->priority)) in.Priority = *p;
    in.Kind = g.kind;
    // Refuses an update that names an item but no change, before a session is opened for it.
    if (!in.Parent && !in.Priority) throw usageErr("nothing to change: give --parent or --priority");
    auto s = app.session();
    emitRequirement(app, checked([&] { return ops::UpdateBacklogItem(*s, ctx, in); }));
  };
  return c;
}

// One builder for both directions: the flag picks the command's word and summary, and is passed on
// as the state the item should have.
Command archiveCommand(const Group& g, bool archive) {
  const std::string word = archive ? "archive" : "unarchive";
  Command c =
      subCommand(g.cmd(word), "<FR-12|ID>",
                 archive ? "archive a closed item with all items below it, hiding it from default lists (owner role)"
                         : "bring an archived item and the items below it back (owner role)");
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    ops::ArchiveChange in{.Ref = oneRef(g.cmd(word), args), .Archived = archive, .Kind = g.kind};
    auto s = app.session();
    emitRequirement(app, checked([&] { return ops::SetRequirementArchived(*s, ctx, in); }));
  };
  return c;
}

// Children default to "keep", so deleting them as well has to be asked for by name.
struct DeleteOptions {
  bool yes = false;
  std::string children = "keep";
};

Command deleteCommand(const Group& g) {
  const std::string what = g.kind.empty() ? "a requirement or task" : "a task";
  Command c = subCommand(g.cmd("delete"), "<FR-12|ID>", "delete " + what + " (owner role)");
  auto o = std::make_shared<DeleteOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.Bool(&o->yes, "yes", "confirm the deletion");
    fs.String(&o->children, "children", "keep: move the children to the item's parent; delete: delete them too");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    std::string ref = oneArg(g.cmd("delete"), "<identifier|ID> --yes [--children keep|delete]", args);
    // The match is exact, so "Delete" or an empty value is refused. This check and the
    // confirmation both come before the session, so a mistyped command deletes nothing.
    if (o->children != "keep" && o->children != "delete") {
      throw usageErr("--children must be keep or delete, not " + quote(o->children));
    }
    confirmDelete(what, o->yes);
    auto s = app.session();
    ops::BacklogItemDeletion in{.Ref = ref, .Children = o->children, .Kind = g.kind};
    ops::DeletedItem d = checked([&] { return ops::DeleteBacklogItem(*s, ctx, in); });
    // Kind task and identifier FR-12 give "task FR-12", printed as: Deleted task FR-12 and the
    // quoted title. Trimming removes the stray blank when either part is empty.
    app.emitDeleted(ops::trim(d.Kind + " " + d.Item.identifier), d.Item);
  };
  return c;
}

}  // namespace

// Makes the group command with its subcommands. The summary is also used after the word "list" in
// the list command's own summary, so it should read as a noun phrase.
Command requirementGroup(const std::string& name, const std::string& summary, const std::string& kind) {
  // A local is enough: the builders take it by reference, but their callbacks capture by value and
  // so hold their own copy after this function returns.
  Group g{name, kind};
  Command c;
  c.name = name;
  c.summary = summary;
  c.subs.push_back(listCommand(g, summary));
  c.subs.push_back(showCommand(g));
  c.subs.push_back(statusCommand(g));
  c.subs.push_back(createCommand(g));
  c.subs.push_back(updateCommand(g));
  c.subs.push_back(archiveCommand(g, true));
  c.subs.push_back(archiveCommand(g, false));
  c.subs.push_back(deleteCommand(g));
  return c;
}

}  // namespace trevok::cli
