// component and capability: the product's structure. Every argument and flag check runs
// before the session is opened.
#include "cli/structure.h"

#include "ops/session.h"
#include "ops/structure.h"
#include "render/structure.h"

namespace trevok::cli {

namespace {

// A component alone, as its branch of the tree.
void emitComponent(App& app, const ops::ComponentView& c) {
  // JSON gets the bare component, while the text forms reuse the tree renderer by wrapping it in a
  // view with one component and an empty second list.
  app.emit(Json(c), [&](std::ostream& out, output::Format format) {
    render::Structure(out, format, ops::StructureView{{c}, {}});
  });
}

void emitCapability(App& app, const ops::CapabilityDetail& d) {
  // The format is ignored: table and md print the same text for a capability.
  app.emit(Json(d), [&](std::ostream& out, output::Format) { render::Capability(out, d); });
}

// Serves both "component list" and "capability list", which show the same tree; the name matters
// just for lookup and for the argument error. The lambda copies it because it outlives this call.
Command structureCommand(const std::string& name) {
  Command c = subCommand(name, "", "show the component \u2192 capability tree");
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs(name, args);
    auto s = app.session();
    ops::StructureView tree = ops::Structure(*s, ctx);
    app.emit(Json(tree), [&](std::ostream& out, output::Format format) { render::Structure(out, format, tree); });
  };
  return c;
}

// Shared by both create commands. "component create" binds no --component flag and does not read
// that field.
struct CreateOptions {
  std::string name;
  std::string component;
  TextFlags body;
};

Command componentCreate() {
  Command c = subCommand("component create", "", "create a component (owner role)");
  // Both lambdas hold this pointer: flags binds the parser to the fields, and run later reads what
  // was parsed. The shared ownership keeps the fields alive after this function returns and lets
  // copies of the Command see the same values.
  auto o = std::make_shared<CreateOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.String(&o->name, "name", "component name (required)");
    o->body.bind(fs, "body", "Markdown description");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs("component create", args);
    // The trim serves just this check: a name of blanks is refused, but a name with outer spaces
    // is passed on as typed.
    if (ops::trim(o->name).empty()) throw usageErr("--name is required");
    ops::NewComponent in{.Name = o->name, .Description = o->body.value(app, "body")};
    auto s = app.session();
    emitComponent(app, checked([&] { return ops::CreateComponent(*s, ctx, in); }));
  };
  return c;
}

// given records which flags appeared on the command line. The strings alone cannot tell an absent
// --name from an empty one, and an update has to treat those two differently.
struct UpdateOptions {
  FlagsSet given;
  std::string name;
  std::string component;
  TextFlags body;
};

Command componentUpdate() {
  Command c = subCommand("component update", "<name|ID>", "rename a component or change its description (owner role)");
  auto o = std::make_shared<UpdateOptions>();
  c.flags = [=](FlagSet& fs) {
    o->given.bind(fs);
    fs.String(&o->name, "name", "new name");
    o->body.bind(fs, "body", "new Markdown description (empty clears it)");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    ops::ComponentChange in;
    in.Ref = joinedRef("component update <name|ID> [--name \u2026] [--body \u2026]", args);
    // Without --name this should leave the name out of the change instead of sending the empty
    // default, so the flag name here must match the one bound above.
    in.Name = o->given.optional("name", o->name);
    in.Description = optionalText(o->given, app, o->body, "body");
    auto s = app.session();
    emitComponent(app, checked([&] { return ops::UpdateComponent(*s, ctx, in); }));
  };
  return c;
}

// component delete and capability delete.
template <class In>
Command deleteCommand(const std::string& kind, const std::string& summary,
                      trevok::Ref (*op)(ops::Session&, const Ctx&, const In&)) {
  // The kind supplies the command name, the confirmation text and the label of the output, so
  // "component" gives "component delete". op does the actual deletion, and In is the argument type
  // it expects, built from the reference alone.
  const std::string name = kind + " delete";
  Command c = subCommand(name, "<name|ID>", summary);
  auto yes = std::make_shared<bool>(false);
  c.flags = [=](FlagSet& fs) { fs.Bool(yes.get(), "yes", "confirm the deletion"); };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    In in{joinedRef(name + " <name|ID> --yes", args)};
    // The reference is parsed first, so a missing one is reported before a missing --yes. Without
    // the confirmation no session is opened.
    confirmDelete("a " + kind, *yes);
    auto s = app.session();
    trevok::Ref deleted = checked([&] { return op(*s, ctx, in); });
    app.emitDeleted(kind, deleted);
  };
  return c;
}

Command capabilityShow() {
  Command c = subCommand("capability show", "<name|ID>",
                         "show a capability with its requirements, constraints, test cases and defects");
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    if (args.empty()) throw usageErr("usage: trevok capability show <name|ID>");
    std::string ref;
    // Words are joined with single spaces, so a name such as User login needs no quotes: two
    // arguments become "User login".
    for (size_t i = 0; i < args.size(); ++i) ref += (i ? " " : "") + args[i];
    auto s = app.session();
    emitCapability(app, ops::ShowCapability(*s, ctx, {ref}));
  };
  return c;
}

Command capabilityCreate() {
  Command c = subCommand("capability create", "", "create a capability, optionally under a component (owner role)");
  auto o = std::make_shared<CreateOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.String(&o->name, "name", "capability name (required)");
    fs.String(&o->component, "component", "component name or ID (default: product level)");
    o->body.bind(fs, "body", "Markdown description");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs("capability create", args);
    if (ops::trim(o->name).empty()) throw usageErr("--name is required");
    // Component stays empty when the flag is absent, which the flag's help describes as product
    // level.
    ops::NewCapability in{.Name = o->name, .Component = o->component, .Description = o->body.value(app, "body")};
    auto s = app.session();
    emitCapability(app, checked([&] { return ops::CreateCapability(*s, ctx, in); }));
  };
  return c;
}

Command capabilityUpdate() {
  Command c = subCommand("capability update", "<name|ID>",
                         "rename a capability, move it to another component or change its description (owner role)");
  auto o = std::make_shared<UpdateOptions>();
  c.flags = [=](FlagSet& fs) {
    o->given.bind(fs);
    fs.String(&o->name, "name", "new name");
    fs.String(&o->component, "component", "component name or ID; \"\" makes it product level");
    o->body.bind(fs, "body", "new Markdown description (empty clears it)");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    ops::CapabilityChange in;
    in.Ref = joinedRef("capability update <name|ID> [--name \u2026] [--component \u2026] [--body \u2026]", args);
    in.Name = o->given.optional("name", o->name);
    // Three cases have to stay apart: no --component keeps the current place, a value moves the
    // capability, and an explicit "" makes it product level.
    in.Component = o->given.optional("component", o->component);
    in.Description = optionalText(o->given, app, o->body, "body");
    auto s = app.session();
    emitCapability(app, checked([&] { return ops::UpdateCapability(*s, ctx, in); }));
  };
  return c;
}

// The trailing identifiers are the items; the words before them name the capability.
ops::CapabilityLinks splitCapabilityItems(const Args& args) {
  // Scans from the end and stops at the first word that is no identifier. For "User login FR-12
  // AC-3" first falls from 4 to 2, which gives the items FR-12 and AC-3 and the capability "User
  // login". An identifier before a plain word stays in the name: "FR-12 login AC-3" yields the
  // capability "FR-12 login".
  size_t first = args.size();
  while (first > 0 && ops::IsIdentifier(args[first - 1])) --first;
  ops::CapabilityLinks in;
  in.Items.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  std::string name;
  for (size_t i = 0; i < first; ++i) name += (i ? " " : "") + args[i];
  // The trim turns a name made of blank arguments into an empty one, which the caller rejects.
  in.Capability = ops::trim(name);
  return in;
}

// One builder for both directions: unlink chooses the name, the summary and the flag passed to
// ops::LinkCapability.
Command capabilityLink(bool unlink) {
  const std::string name = unlink ? "capability unlink" : "capability link";
  Command c = subCommand(name, "<capability> <FR-12|AC-3>\u2026",
                         unlink ? "remove links between a capability and requirements or constraints (owner role)"
                                : "link requirements and constraints to a capability (owner role)");
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    ops::CapabilityLinks in = splitCapabilityItems(args);
    // Identifiers alone leave the capability empty, and a name alone leaves no items; both end
    // here with the usage text.
    if (in.Capability.empty() || in.Items.empty()) {
      throw usageErr("usage: trevok " + name + " <capability> <FR-12|AC-3>\u2026");
    }
    in.Unlink = unlink;
    auto s = app.session();
    // The command shows the capability as it is now, whether or not an item was linked already.
    emitCapability(app, checked([&] { return ops::LinkCapability(*s, ctx, in).Item; }));
  };
  return c;
}

}  // namespace

// The group sets no run function, since runWith goes by the non-empty subs and calls the chosen
// one. Their names must begin with the group name and a space, or the lookup fails. The order here
// is the order in the group's help, which is not sorted.
Command componentGroup() {
  Command g;
  g.name = "component";
  g.summary = "components (structural parts of the product)";
  g.subs.push_back(structureCommand("component list"));
  g.subs.push_back(componentCreate());
  g.subs.push_back(componentUpdate());
  g.subs.push_back(deleteCommand<ops::ComponentRef>(
      "component", "delete a component; its capabilities stay, without a component (owner role)",
      &ops::DeleteComponent));
  return g;
}

// Built like componentGroup. "capability" has 10 characters, so the help cuts 11 from a name and
// shows "capability link" as "link".
Command capabilityGroup() {
  Command g;
  g.name = "capability";
  g.summary = "capabilities (testable feature areas)";
  g.subs.push_back(structureCommand("capability list"));
  g.subs.push_back(capabilityShow());
  g.subs.push_back(capabilityCreate());
  g.subs.push_back(capabilityUpdate());
  g.subs.push_back(
      deleteCommand<ops::CapabilityRef>("capability", "delete a capability (owner role)", &ops::DeleteCapability));
  // Two separate commands from the same builder; true selects the removal of links.
  g.subs.push_back(capabilityLink(false));
  g.subs.push_back(capabilityLink(true));
  return g;
}

}  // namespace trevok::cli
