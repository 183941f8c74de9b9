// constraint: list, show and change the product's rules.
#include "cli/constraints.h"

#include "ops/constraints.h"
#include "ops/session.h"
#include "render/constraints.h"

namespace trevok::cli {

namespace {

// Shared by show, create and update, so all three print a constraint alike. The renderer ignores
// the format it is handed: table and Markdown output are the same text here.
void emitConstraint(App& app, const ops::ConstraintDetail& d) {
  app.emit(Json(d), [&](std::ostream& out, output::Format) { render::Constraint(out, d); });
}

Command constraintList() {
  Command c = subCommand("constraint list", "", "list constraints (architecture, security, UX rules)");
  auto q = std::make_shared<ops::ConstraintQuery>();
  // fs.Int writes to a long long, so the limit is parsed into its own variable and copied into the
  // query when run starts. It is 0 when --limit is not given.
  auto limit = std::make_shared<long long>(0);
  c.flags = [=](FlagSet& fs) {
    fs.String(&q->Category, "category", "category prefix or name");
    fs.String(&q->Compliance, "compliance", "not_assessed, met or violated");
    fs.String(&q->Search, "search", "text in title or identifier");
    fs.Int(limit.get(), "limit", "show at most N items");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs("constraint list", args);
    q->Limit = *limit;
    auto s = app.session();
    // Only the query is wrapped in checked; an error from opening the session above goes out as it
    // is.
    auto list = checked([&] { return ops::ListConstraints(*s, ctx, *q); });
    app.emitList(list, [&](std::ostream& out, output::Format format) { render::Constraints(out, format, list); });
  };
  return c;
}

Command constraintShow() {
  Command c =
      subCommand("constraint show", "<AC-42|ID>", "show one constraint with description, capabilities and comments");
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    std::string ref = oneArg("constraint show", "<identifier|ID>", args);
    auto s = app.session();
    emitConstraint(app, ops::ShowConstraint(*s, ctx, {ref}));
  };
  return c;
}

// Flags write straight into the request, except the description, which may come from a file and is
// resolved in run.
struct ConstraintCreateOptions {
  ops::NewConstraint in;
  TextFlags body;
};

Command constraintCreate() {
  Command c = subCommand("constraint create", "", "create a constraint (owner role)");
  auto o = std::make_shared<ConstraintCreateOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.String(&o->in.Title, "title", "the rule, as a short statement (required)");
    fs.String(&o->in.Category, "category", "category prefix or name (default: the product's default)");
    fs.String(&o->in.Compliance, "compliance", "not_assessed (default), met or violated");
    o->body.bind(fs, "body", "Markdown description");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs("constraint create", args);
    // A title of blanks counts as missing. The test comes before the body is read and the session
    // opened, so a forgotten flag costs no input and no request.
    if (ops::trim(o->in.Title).empty()) throw usageErr("--title is required");
    o->in.Description = o->body.value(app, "body");
    auto s = app.session();
    emitConstraint(app, checked([&] { return ops::CreateConstraint(*s, ctx, o->in); }));
  };
  return c;
}

// The flags are parsed into plain strings, which can't tell an omitted flag from an empty value;
// given supplies that difference when run builds the change.
struct ConstraintUpdateOptions {
  FlagsSet given;
  std::string title, category, compliance;
  TextFlags body;
};

Command constraintUpdate() {
  Command c = subCommand("constraint update", "<AC-3|ID>",
                         "change a constraint, e.g. record that it is met or violated (owner role)");
  auto o = std::make_shared<ConstraintUpdateOptions>();
  c.flags = [=](FlagSet& fs) {
    // given keeps a pointer to the flag set, not a copy, so the set must still exist when run asks
    // it which flags were used.
    o->given.bind(fs);
    fs.String(&o->title, "title", "new title");
    fs.String(&o->category, "category", "new category prefix or name");
    fs.String(&o->compliance, "compliance", "not_assessed, met or violated");
    o->body.bind(fs, "body", "new Markdown description (empty clears it)");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    if (args.size() != 1) {
      throw usageErr(
          "usage: trevok constraint update <AC-3|ID> [--compliance \u2026] [--title \u2026] [--category \u2026] "
          "[--body \u2026]");
    }
    ops::ConstraintChange change;
    change.Ref = args[0];
    // Only flags that were given become part of the change: "constraint update AC-3 --compliance
    // met" sets Compliance and leaves Title, Category and Description unset.
    change.Title = o->given.optional("title", o->title);
    change.Category = o->given.optional("category", o->category);
    change.Compliance = o->given.optional("compliance", o->compliance);
    // An empty --body is still a given one, so it yields an empty text that clears the
    // description, while leaving the flag out yields no value.
    change.Description = optionalText(o->given, app, o->body, "body");
    auto s = app.session();
    emitConstraint(app, checked([&] { return ops::UpdateConstraint(*s, ctx, change); }));
  };
  return c;
}

}  // namespace

// Gets no run of its own, since a group only carries its sub-commands. A new constraint command
// has to be added here to become reachable.
Command constraintGroup() {
  Command g;
  g.name = "constraint";
  g.summary = "constraints: rules that are met or violated";
  g.subs.push_back(constraintList());
  g.subs.push_back(constraintShow());
  g.subs.push_back(constraintCreate());
  g.subs.push_back(constraintUpdate());
  return g;
}

}  // namespace trevok::cli
