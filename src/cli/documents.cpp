// doc: the product's documents; export: the specification and the documents as files.
#include "cli/documents.h"

#include <charconv>

#include "base/quote.h"
#include "ops/documents.h"
#include "ops/export.h"
#include "ops/session.h"
#include "platform/files.h"
#include "render/documents.h"

namespace trevok::cli {

namespace {

// Common ending of the commands that yield a single document: show, create, update, link, unlink
// and restore. The JSON value and the text renderer both come from d, which is borrowed for the
// length of the call.
void emitDocument(App& app, const ops::DocumentDetail& d) {
  app.emit(Json(d), [&](std::ostream& out, output::Format) { render::Document(out, d); });
}

// The part after the last slash: "out/spec.md" gives "spec.md" and "out/" gives an empty string. A
// name without a slash must come back unchanged, because writeDocumentFiles compares the two to
// detect a slash.
std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder that must exist before path can be written: "out/a.md" gives "out", "a.md" gives "."
// and "/a.md" gives "/". Without the test for slash 0 the last one would become an empty string.
std::string parentDir(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Adds the folder to a failure, so the message reads "create DIR: cause".
void makeDir(const std::string& dir) {
  try {
    platform::mkdirAll(dir, 0755);
  } catch (const Error& e) {
    throw Error::wrap(e, "create " + dir + ": ");
  }
}

// Writes by length and adds no newline, so NUL bytes survive and the output equals the stored
// content. The stream may buffer, so the flush has to come before checkWrite, or a late failure
// such as a full disk would be missed.
void writeRaw(App& app, const std::string& content) {
  app.io.Stdout->write(content.data(), static_cast<std::streamsize>(content.size()));
  app.io.Stdout->flush();
  output::checkWrite(*app.io.Stdout);
}

void printLine(App& app, const std::string& line) {
  *app.io.Stdout << line << "\n";
  // Flushed before the check for the same reason as in writeRaw.
  app.io.Stdout->flush();
  output::checkWrite(*app.io.Stdout);
}

Command docList() {
  Command c = subCommand("doc list", "", "list documents");
  // The query itself is the flag target: each flag fills one of its string fields, so run can pass
  // it on as it is.
  auto q = std::make_shared<ops::DocumentQuery>();
  c.flags = [=](FlagSet& fs) {
    fs.String(&q->State, "state", "draft, current or superseded");
    fs.String(&q->Format, "format", "markdown, text, json, yaml, xml, proto, sql or graphql");
    fs.String(&q->Search, "search", "text in title or identifier");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs("doc list", args);
    auto s = app.session();
    auto list = checked([&] { return ops::ListDocuments(*s, ctx, *q); });
    app.emitList(list, [&](std::ostream& out, output::Format format) { render::Documents(out, format, list); });
  };
  return c;
}

Command docShow() {
  Command c = subCommand("doc show", "<DOC-3|ID>", "show a document with its content, links and comments");
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    std::string ref = oneArg("doc show", "<identifier|ID>", args);
    auto s = app.session();
    emitDocument(app, ops::ShowDocument(*s, ctx, {ref}));
  };
  return c;
}

struct DocCreateOptions {
  ops::NewDocument in;
  TextFlags body;
};

Command docCreate() {
  Command c = subCommand("doc create", "", "create a document (owner role)");
  auto o = std::make_shared<DocCreateOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.String(&o->in.Title, "title", "title (required)");
    fs.String(&o->in.Format, "format", "markdown (default), text, json, yaml, xml, proto, sql or graphql");
    fs.String(&o->in.State, "state", "draft (default), current or superseded");
    fs.String(&o->in.Component, "component", "component the document belongs to");
    fs.String(&o->in.Capability, "capability", "capability the document belongs to");
    fs.String(&o->in.Milestone, "milestone", "milestone");
    o->body.bind(fs, "body", "the content, stored byte for byte");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs("doc create", args);
    // Tested before the body is read, so a missing title is reported first.
    if (o->in.Title.empty()) throw usageErr("--title is required");
    o->in.Body = o->body.value(app, "body");
    auto s = app.session();
    emitDocument(app, checked([&] { return ops::CreateDocument(*s, ctx, o->in); }));
  };
  return c;
}

struct DocUpdateOptions {
  FlagsSet given;
  // An empty string here may mean an absent flag or one given as empty, and for component,
  // capability and milestone empty means clear. run therefore asks given about each flag instead
  // of testing the strings.
  std::string title, format, state, supersededBy, component, capability, milestone;
  TextFlags body;
};

Command docUpdate() {
  Command c =
      subCommand("doc update", "<DOC-3|ID>", "change a document; new content becomes a new revision (owner role)");
  auto o = std::make_shared<DocUpdateOptions>();
  c.flags = [=](FlagSet& fs) {
    o->given.bind(fs);
    fs.String(&o->title, "title", "new title");
    fs.String(&o->format, "format", "new format");
    fs.String(&o->state, "state", "draft, current or superseded");
    fs.String(&o->supersededBy, "superseded-by", "the replacing document, e.g. DOC-4 (with --state superseded)");
    fs.String(&o->component, "component", "component (empty clears it)");
    fs.String(&o->capability, "capability", "capability (empty clears it)");
    fs.String(&o->milestone, "milestone", "milestone (empty clears it)");
    o->body.bind(fs, "body", "new content, replacing the whole body");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    if (args.size() != 1) {
      throw usageErr("usage: trevok doc update <DOC-3|ID> [--body-file FILE] [--state \u2026] [--title \u2026] \u2026");
    }
    ops::DocumentChange change;
    change.Ref = args[0];
    // given is asked by flag name, so each name here must match the one registered above. A new
    // field needs both a registration and a line in this block.
    change.Title = o->given.optional("title", o->title);
    // Body text comes from TextFlags, not from a plain string, so it goes through optionalText.
    // Giving it makes a new revision.
    change.Body = optionalText(o->given, app, o->body, "body");
    change.Format = o->given.optional("format", o->format);
    change.State = o->given.optional("state", o->state);
    change.Component = o->given.optional("component", o->component);
    change.Capability = o->given.optional("capability", o->capability);
    change.Milestone = o->given.optional("milestone", o->milestone);
    change.SupersededBy = o->given.optional("superseded-by", o->supersededBy);
    auto s = app.session();
    emitDocument(app, checked([&] { return ops::UpdateDocument(*s, ctx, change); }));
  };
  return c;
}

Command docDelete() {
  Command c = subCommand("doc delete", "<DOC-3|ID>", "delete a document with all its revisions (owner role)");
  auto yes = std::make_shared<bool>(false);
  c.flags = [=](FlagSet& fs) { fs.Bool(yes.get(), "yes", "confirm the deletion"); };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    std::string ref = oneArg("doc delete", "<identifier|ID> --yes", args);
    // Stands before the session and the delete call, since deletion takes all revisions along with
    // the document.
    confirmDelete("a document and all its revisions", *yes);
    auto s = app.session();
    ops::DocumentSummary d = ops::DeleteDocument(*s, ctx, {ref});
    // Filled by position: ID, identifier, title. The order matters, as the compiler would not
    // notice two swapped strings.
    app.emitDeleted("document", Ref{d.ID, d.Identifier, d.Title});
  };
  return c;
}

// Builds doc link and doc unlink. The parameter selects the name and help text and travels as
// Unlink to the one operation behind both commands.
Command docLink(bool unlink) {
  const std::string name = unlink ? "doc unlink" : "doc link";
  Command c = subCommand(name, "<DOC-3> <FR-12|SC-3|test>\u2026",
                         unlink ? "remove a document's links to requirements, constraints or test cases (owner role)"
                                : "link a document to requirements, constraints or test cases (owner role)");
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    if (args.size() < 2) throw usageErr("usage: trevok " + name + " <DOC-3> <FR-12|SC-3|test identifier>\u2026");
    ops::DocumentLinks in;
    in.Document = args[0];
    // All arguments after the first are items: "DOC-3 FR-12 SC-3" gives Document DOC-3 and Items
    // FR-12 and SC-3. The size check above guarantees at least one item.
    in.Items.assign(args.begin() + 1, args.end());
    in.Unlink = unlink;
    auto s = app.session();
    // Takes just the document out of the link result, so the output has the same form as that of
    // doc show.
    emitDocument(app, checked([&] { return ops::LinkDocument(*s, ctx, in).Item; }));
  };
  return c;
}

Command docRevisions() {
  Command c = subCommand("doc revisions", "<DOC-3|ID>", "list a document's revisions");
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    std::string ref = oneArg("doc revisions", "<identifier|ID>", args);
    auto s = app.session();
    auto list = ops::DocumentRevisions(*s, ctx, {ref});
    app.emitList(list, [&](std::ostream& out, output::Format format) { render::Revisions(out, format, list); });
  };
  return c;
}

struct DiffOptions {
  // Zero stands for a flag that was not given and is passed on unchanged to DocumentDiff.
  long long from = 0, to = 0;
};

Command docDiff() {
  Command c = subCommand("doc diff", "<DOC-3|ID>",
                         "compare two revisions of a document (default: the latest with the one before)");
  auto o = std::make_shared<DiffOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.Int(&o->from, "from", "older revision");
    fs.Int(&o->to, "to", "newer revision");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    ops::DiffQuery q;
    q.Ref = oneArg("doc diff", "<identifier|ID> [--from N] [--to N]", args);
    q.From = o->from;
    q.To = o->to;
    auto s = app.session();
    auto view = ops::DocumentDiff(*s, ctx, q);
    app.emit(Json(view), [&](std::ostream& out, output::Format) { render::Diff(out, view); });
  };
  return c;
}

// A decimal revision number above zero.
int64_t revisionNumber(const std::string& text) {
  const char* b = text.data();
  const char* e = b + text.size();
  // from_chars accepts a minus sign but not a plus, so one leading plus is skipped by hand: "+3"
  // reads as 3.
  if (b != e && *b == '+') ++b;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(b, e, n);
  // Refuses empty text and a lone plus (b == e), non-numbers and values too large for int64_t
  // (ec), trailing characters as in "3x" (end != e), and zero or less. "+-3" parses as -3 and so
  // fails the last test.
  if (b == e || ec != std::errc() || end != e || n <= 0) throw usageErr(quote(text) + " is not a revision number");
  return n;
}

Command docRestore() {
  Command c = subCommand("doc restore", "<DOC-3|ID> <revision>",
                         "make an earlier revision current again, as a new revision (owner role)");
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    if (args.size() != 2) throw usageErr("usage: trevok doc restore <DOC-3|ID> <revision>");
    // A bad revision number throws here, before a session is opened.
    ops::RestoreRevision in{args[0], revisionNumber(args[1])};
    auto s = app.session();
    emitDocument(app, checked([&] { return ops::RestoreDocument(*s, ctx, in); }));
  };
  return c;
}

struct GetOptions {
  // Zero, the default, asks for the current content.
  long long revision = 0;
  std::string file;
};

Command docGet() {
  Command c = subCommand("doc get", "<DOC-3|ID>", "print a document's content byte for byte, or write it to a file");
  auto o = std::make_shared<GetOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.Int(&o->revision, "revision", "an earlier revision instead of the current content");
    fs.String(&o->file, "file", "write to this file instead of stdout");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    std::string ref = oneArg("doc get", "<identifier|ID> [--revision N] [--file PATH]", args);
    auto s = app.session();
    // Fetched before any folder or file is made, so a failed fetch leaves the disk as it was.
    ops::DocumentFile f = ops::DocumentFileOf(*s, ctx, {ref, o->revision});
    Json view = Json::object();
    view["name"] = f.Name;
    if (!o->file.empty()) {
      std::string path = platform::joinPath(app.io.Cwd, o->file);
      // The parent folder has to exist first, because writeFileAtomic puts its temporary file next
      // to the target.
      makeDir(parentDir(path));
      writeFileAtomic(path, f.Body);
      if (app.format == output::Format::JSON) {
        view["file"] = path;
        // With --file the JSON reports where the content went and its size in bytes, not the
        // content itself.
        view["bytes"] = f.Body.size();
        output::WriteJSON(*app.io.Stdout, view);
      } else {
        printLine(app, f.Name + " written to " + path);
      }
      return;
    }
    if (app.format == output::Format::JSON) {
      view["bytes"] = f.Body.size();
      // An empty document gives bytes 0 and no body key, so a reader of this JSON must not rely on
      // body being there.
      if (!f.Body.empty()) view["body"] = f.Body;
      output::WriteJSON(*app.io.Stdout, view);
      return;
    }
    // printLine would not do here: its added newline would break the byte for byte promise.
    writeRaw(app, f.Body);
  };
  return c;
}

struct ExportOptions {
  bool tasks = false, drafts = false;
  std::string file, documents;
};

}  // namespace

void writeFileAtomic(const std::string& path, const std::string& content) {
  try {
    // The temporary file's name is built from a dot and the target's name: for "out/spec.md" the
    // prefix is ".spec.md.". Here 0644 is the mode of the finished file.
    platform::writeFileAtomic(path, content, 0644, "." + baseName(path) + ".", "");
  } catch (const Error& e) {
    throw Error::wrap(e, "write " + path + ": ");
  }
}

std::vector<std::string> writeDocumentFiles(const Ctx& ctx, App& app, ops::Session& s, const std::string& directory,
                                            bool drafts) {
  const std::string dir = platform::joinPath(app.io.Cwd, directory);
  // Fetched before the folder is made, so a failed request leaves no empty folder behind.
  auto files = ops::ExportedDocumentFiles(s, ctx, {drafts});
  makeDir(dir);
  std::vector<std::string> written;
  for (const auto& f : files) {
    // The name pattern already rules out separators; this holds even if it were loosened.
    if (f.Name.empty() || f.Name != baseName(f.Name) || f.Name == "." || f.Name == ".." ||
        f.Name.find('\0') != std::string::npos) {
      // One bad name ends the whole export. Files written in earlier rounds of the loop stay in
      // place.
      throw Error("refusing to write a document as " + quote(f.Name));
    }
    // The name comes from the server: a plain file in the folder, never through a link.
    std::string path = platform::joinPath(dir, f.Name);
    try {
      // Gets folder and name separately, so the name is looked up inside dir. The joined path
      // serves the error text and the returned list.
      platform::writeFileIn(dir, f.Name, f.Body, 0644);
    } catch (const Error& e) {
      throw Error::wrap(e, "write " + path + ": ");
    }
    written.push_back(path);
  }
  // Goes to standard error because standard output may be carrying the specification itself. With
  // JSON output the caller lists the paths instead.
  if (app.format != output::Format::JSON && !written.empty()) {
    *app.io.Stderr << written.size() << " document file(s) written to " << dir << "\n";
    app.io.Stderr->flush();
  }
  return written;
}

Command exportCommand() {
  Command c;
  c.name = "export";
  c.summary = "export the product structure, documents, constraints and requirements as a Markdown specification";
  auto o = std::make_shared<ExportOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.Bool(&o->tasks, "tasks", "include tasks");
    fs.Bool(&o->drafts, "drafts", "include draft documents");
    fs.String(&o->file, "file", "write the specification to this file instead of stdout");
    fs.String(&o->documents, "documents",
              "write each listed document's content to its own file in this directory (FR-139)");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    noArgs("export", args);
    auto s = app.session();
    // Two bools matched by position, tasks first and drafts second; swapping them would still
    // compile.
    ops::SpecificationResult spec = ops::Specification(*s, ctx, {o->tasks, o->drafts});
    Json view = Json::object();
    view["product_id"] = spec.View.ProductID;
    view["tasks"] = o->tasks;
    view["sha256"] = spec.View.SHA256;
    std::vector<std::string> documents;
    // Placed after the specification is fetched and before it is written, so a failure here leaves
    // the --file target untouched. Both steps get the same drafts setting, which keeps the files
    // in line with the specification.
    if (!o->documents.empty()) documents = writeDocumentFiles(ctx, app, *s, o->documents, o->drafts);
    // Used by the two JSON branches. The key is left out when no file was written, whether
    // --documents was absent or there was nothing to write.
    auto addDocuments = [&] {
      if (!documents.empty()) view["documents"] = documents;
    };
    if (!o->file.empty()) {
      std::string path = platform::joinPath(app.io.Cwd, o->file);
      writeFileAtomic(path, spec.Text);
      if (app.format == output::Format::JSON) {
        view["file"] = path;
        addDocuments();
        output::WriteJSON(*app.io.Stdout, view);
      } else {
        printLine(app, "Specification written to " + path);
      }
      return;
    }
    if (app.format == output::Format::JSON) {
      // Left out when empty, as body is in doc get.
      if (!spec.Text.empty()) view["markdown"] = spec.Text;
      addDocuments();
      output::WriteJSON(*app.io.Stdout, view);
      return;
    }
    writeRaw(app, spec.Text);
  };
  return c;
}

// Groups the doc subcommands. exportCommand is not among them: it is a command of its own beside
// this group.
Command documentGroup() {
  Command g;
  g.name = "doc";
  g.summary = "documents: protocols, schemas and other texts that define the product";
  g.subs.push_back(docList());
  g.subs.push_back(docShow());
  g.subs.push_back(docCreate());
  g.subs.push_back(docUpdate());
  g.subs.push_back(docDelete());
  g.subs.push_back(docLink(false));
  g.subs.push_back(docLink(true));
  g.subs.push_back(docRevisions());
  g.subs.push_back(docDiff());
  g.subs.push_back(docRestore());
  g.subs.push_back(docGet());
  return g;
}

}  // namespace trevok::cli
