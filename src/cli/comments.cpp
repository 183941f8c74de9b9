// comment: add a comment to any item. Every argument and flag check runs before the
// session is opened.
#include "cli/comments.h"

#include "ops/comments.h"
#include "ops/session.h"
#include "render/comments.h"

namespace trevok::cli {

namespace {

// Lets a reference of several words be typed without quotes: {"Login", "page"} becomes "Login
// page". No arguments give an empty string, which commentAdd rules out beforehand.
std::string joinArgs(const Args& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    out += args[i];
  }
  return out;
}

struct CommentOptions {
  std::string type;
  TextFlags body;
};

Command commentAdd() {
  Command c = subCommand("comment add", "<FR-12|ref>",
                         "add a Markdown comment to a requirement, task, constraint, defect, test case, capability or "
                         "component");
  // flags fills this object during parsing and run reads it later, so both lambdas hold it by
  // shared pointer.
  auto o = std::make_shared<CommentOptions>();
  c.flags = [=](FlagSet& fs) {
    fs.String(&o->type, "type",
              "requirement, task, constraint, defect, test_case, capability or component (needed unless the ref is "
              "an identifier like FR-12)");
    o->body.bind(fs, "body", "comment text (Markdown)");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    if (args.empty()) throw usageErr("usage: trevok comment add <FR-12|ref> --body-file -");
    std::string ref = joinArgs(args);
    // Comes after the argument check because it may read a file or standard input, which would be
    // wasted on a call without a reference.
    std::string body = o->body.value(app, "body");
    // Trimming serves the test only; the comment is sent with its white space as given.
    if (ops::trim(body).empty()) throw usageErr("the comment is empty: pass --body or --body-file");
    ops::NewComment in{.Ref = ref, .Type = o->type, .Body = body};
    auto s = app.session();
    ops::CommentResult r = checked([&] { return ops::AddComment(*s, ctx, in); });
    app.emit(Json(r), [&](std::ostream& out, output::Format) { render::Comment(out, r); });
  };
  return c;
}

}  // namespace

Command commentGroup() {
  Command c;
  c.name = "comment";
  c.summary = "comments on any item";
  c.subs.push_back(commentAdd());
  return c;
}

}  // namespace trevok::cli
