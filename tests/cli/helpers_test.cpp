/*
 * Checks the helpers that commands share: reading text from flags, confirming deletions, printing
 * bodies, checking arguments and sorting errors into exit codes. Some tests call a helper directly
 * and compare its text. Others run a whole command line in a Sandbox, with bodyTree() standing in
 * for the real commands so that no server is needed. The last group runs real commands against the
 * fake server, whose scripted answers and request log show what was sent and how a bad answer
 * ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/app.h"
#include "harness.h"
#include "product_fixture.h"

namespace trevok::cli {
namespace {

using testing::Result;
using testing::Sandbox;

// A command with a text flag that prints what it read.
std::vector<Command> bodyTree() {
  Command c;
  c.name = "comment add";
  c.summary = "add";
  // The flag objects outlive this function through shared pointers. Both lambdas copy the
  // pointers, so what parsing stores through the first is what the second reads; plain locals
  // would be gone by then.
  auto fl = std::make_shared<FlagsSet>();
  auto tf = std::make_shared<TextFlags>();
  auto yes = std::make_shared<bool>(false);
  c.flags = [=](FlagSet& fs) {
    fl->bind(fs);
    tf->bind(fs, "body", "comment text");
    fs.Bool(yes.get(), "yes", "confirm");
  };
  c.run = [=](const Ctx&, App& app, const Args& args) {
    // The word "delete" as an argument switches to the deletion helpers, so one command serves
    // both groups of tests. confirmDelete throws when --yes is missing, and emitDeleted is then
    // never reached.
    if (!args.empty() && args[0] == "delete") {
      confirmDelete("a component", *yes);
      app.emitDeleted("component", Ref{"c-1", "", "Core \"v2\""});
      return;
    }
    // The brackets keep two results apart: "[]" means the text was given and is empty, "none"
    // means no flag was given at all.
    auto body = optionalText(*fl, app, *tf, "body");
    *app.io.Stdout << (body ? "[" + *body + "]" : "none");
  };
  Command group;
  group.name = "comment";
  group.summary = "comments";
  group.subs = {c};
  return {group};
}

TEST(TextFlagsTest, InlineFileAndStdin) {
  Sandbox box;
  testutil::writeFile(box.dir / "body.md", "from file\n");
  box.inv.stdinData = "piped\n\n";
  EXPECT_EQ(box.run({"comment", "add", "--body", "inline"}, bodyTree).out, "[inline]");
  EXPECT_EQ(box.run({"comment", "add", "--body-file", "body.md"}, bodyTree).out, "[from file\n]");
  // An empty --body beside --body-file is not a conflict, and the file wins. Alone, the same empty
  // --body counts as text, as the "[]" case shows. Text from a file or a pipe keeps its final line
  // feeds.
  EXPECT_EQ(box.run({"comment", "add", "--body", "", "--body-file", "body.md"}, bodyTree).out, "[from file\n]");
  EXPECT_EQ(box.run({"comment", "add", "--body-file", "-"}, bodyTree).out, "[piped\n\n]");
  EXPECT_EQ(box.run({"comment", "add", "--body", ""}, bodyTree).out, "[]");
  EXPECT_EQ(box.run({"comment", "add"}, bodyTree).out, "none");

  // missing.md does not exist, yet the message is about the two flags: the conflict is found
  // before any file is opened.
  Result both = box.run({"comment", "add", "--body", "x", "--body-file", "missing.md"}, bodyTree);
  EXPECT_EQ(both.code, 1);
  EXPECT_EQ(both.err, "trevok: --body and --body-file are mutually exclusive\n");

  Result missing = box.run({"comment", "add", "--body-file", "missing.md"}, bodyTree);
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err.rfind("trevok: --body-file: ", 0), 0u) << missing.err;
  EXPECT_NE(missing.err.find("missing.md"), std::string::npos);
}

TEST(TextFlagsTest, FileFlagHelp) {
  Sandbox box;
  // The test command binds just "body"; the -body-file flag and its help text are derived from
  // that name.
  EXPECT_NE(box.run({"help", "comment", "add"}, bodyTree)
                .out.find("  -body-file string\n    \tread body from a file, or - for stdin\n"),
            std::string::npos);
}

TEST(DeleteTest, RefusedWithoutYesAndReportedWithIt) {
  Sandbox box;
  Result refused = box.run({"comment", "add", "delete"}, bodyTree);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "trevok: deleting a component cannot be undone; pass --yes to confirm\n");
  // The title is printed in quotes, so quotes inside it are escaped. In the JSON form the empty
  // middle field of the Ref is left out instead of appearing as an empty string.
  EXPECT_EQ(box.run({"comment", "add", "delete", "--yes"}, bodyTree).out, "Deleted component \"Core \\\"v2\\\"\".\n");
  EXPECT_EQ(box.run({"comment", "add", "delete", "--yes", "-o", "json"}, bodyTree).out,
            "{\n  \"id\": \"c-1\",\n  \"title\": \"Core \\\"v2\\\"\"\n}\n");
}

TEST(WriteBodyTest, ReindentsJSONKeepingKeysAndEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" \n\t ", ""},
      {R"({"a":1})", "{\n  \"a\": 1\n}\n"},
      {R"( {"z":"\u00e9\"x","a":[1,{"b":[]},{}],"e":{}} )",
       "{\n  \"z\": \"\\u00e9\\\"x\",\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    },\n    {}\n  ],\n  \"e\": "
       "{}\n}\n"},
      {"<html>oops</html>\n\n", "<html>oops</html>\n"},
      {"{\"a\":", "{\"a\":\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    writeBody(out, c.in);
    EXPECT_EQ(out.str(), c.want) << c.in;
  }
}

// Indenting n nested levels takes about n squared bytes: up to 100 levels the body is
// re-indented, deeper (100k levels here, 5 GB once indented) it is printed as received.
TEST(WriteBodyTest, DeepNestingIsPrintedAsReceived) {
  auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  std::ostringstream at;
  writeBody(at, nested(100));
  // Builds the expected text by hand. For three levels the same steps would give "[", then "["
  // indented by 2, then "[]" by 4, then the closing brackets at 2 and 0. The innermost pair stays
  // together, hence 99 steps for 100 levels. The second loop tests d before lowering it, so the
  // unsigned counter runs from 98 to 0 and stops.
  std::string want;
  for (size_t d = 0; d < 99; ++d) want += "[\n" + std::string(2 * d + 2, ' ');
  want += "[]";
  for (size_t d = 99; d-- > 0;) want += "\n" + std::string(2 * d, ' ') + "]";
  EXPECT_EQ(at.str(), want + "\n");

  // 101 is the first depth past the limit. Even then the space in front is dropped and the text
  // ends in one line feed.
  for (size_t n : {size_t{101}, size_t{100000}}) {
    std::ostringstream deep;
    writeBody(deep, " " + nested(n) + "\n");
    EXPECT_EQ(deep.str(), nested(n) + "\n") << n;
  }
  // Brackets inside strings do not count as nesting.
  std::ostringstream quoted;
  // 500 brackets are well over the limit of 100, so the re-indented result shows that string
  // content is skipped when depth is measured.
  writeBody(quoted, "{\"a\":\"" + std::string(500, '[') + "\"}");
  EXPECT_EQ(quoted.str(), "{\n  \"a\": \"" + std::string(500, '[') + "\"\n}\n");
}

TEST(ArgumentChecksTest, MessagesAndJoining) {
  // Returns the message of the error thrown by fn and checks that it carries an exit code. If
  // nothing is thrown, the placeholder text makes the comparison fail with a readable reason.
  auto text = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      EXPECT_NE(e.find<ExitCode>(), nullptr);
      return e.text();
    }
    return std::string("<no error>");
  };
  EXPECT_EQ(text([] { noArgs("whoami", {"x"}); }), "whoami takes no arguments");
  EXPECT_EQ(text([] { oneArg("doc get", "<DOC-3|ID>", {}); }), "usage: trevok doc get <DOC-3|ID>");
  EXPECT_EQ(text([] { oneRef("req archive", {"FR-1", "FR-2"}); }), "usage: trevok req archive <item>");
  // Blank arguments count as no name at all. Several words are joined with a space, so a name such
  // as My Component works without shell quotes.
  EXPECT_EQ(text([] { joinedRef("component delete <name>", {" ", ""}); }), "usage: trevok component delete <name>");
  EXPECT_EQ(joinedRef("x", {"My", "Component"}), "My Component");
  EXPECT_EQ(oneRef("req show", {"FR-1"}), "FR-1");
  EXPECT_EQ(withSource("https://h", "--server"), "https://h  [--server]");
  EXPECT_EQ(withSource("", "--server"), "");
  EXPECT_EQ(withSource("v", ""), "v");
  EXPECT_EQ(yesNo(true), "yes");
  EXPECT_EQ(yesNo(false), "no");
}

TEST(ArgumentChecksTest, UsageIfInputKeepsServerClasses) {
  // Errors from the server, the connection, decoding or a cancelled run must come back without an
  // ExitCode, or they would be reported as the user's mistake. The cancelled one is wrapped, so
  // its kind has to be found through the wrapper. A plain error, such as the unknown status below,
  // gets code 1.
  EXPECT_EQ(usageIfInput(Error::notFound("x", "y")).find<ExitCode>(), nullptr);
  EXPECT_EQ(usageIfInput(Error::api({500, "", "x"})).find<ExitCode>(), nullptr);
  EXPECT_EQ(usageIfInput(Error::transport("GET", "u", Error("x"))).find<ExitCode>(), nullptr);
  EXPECT_EQ(usageIfInput(Error::decode(Error("missing data envelope"), "decode response from GET /x")).find<ExitCode>(),
            nullptr);
  EXPECT_EQ(usageIfInput(Error::wrap(Error::cancelled(), "list: ")).find<ExitCode>(), nullptr);
  const Error wrapped = usageIfInput(Error("unknown status \"x\""));
  ASSERT_NE(wrapped.find<ExitCode>(), nullptr);
  EXPECT_EQ(wrapped.find<ExitCode>()->code, 1);
}

TEST(ReadDataTest, InlineFileAndStdin) {
  Sandbox box;
  testutil::writeFile(box.dir / "d.json", "{\"a\":1}");
  // The App is built by hand with just the two fields readData needs here: Stdin for "@-" and Cwd
  // for relative paths after "@". Text without "@" is returned as it stands.
  App app;
  std::istringstream in("stdin data");
  app.io.Stdin = &in;
  app.io.Cwd = box.dir.path();
  EXPECT_EQ(app.readData("{\"x\":2}"), "{\"x\":2}");
  EXPECT_EQ(app.readData(""), "");
  EXPECT_EQ(app.readData("@d.json"), "{\"a\":1}");
  EXPECT_EQ(app.readData("@" + (box.dir / "d.json")), "{\"a\":1}");
  EXPECT_EQ(app.readData("@-"), "stdin data");
  EXPECT_THROW(app.readData("@nope.json"), Error);
}

// Commands against a small product: one task, the owner's token.
class SmallProductTest : public testing::ProductCommands {
 protected:
  // The task is stored in the product's requirements list and told apart by its kind; it takes its
  // default status from the requirement statuses too.
  SmallProductTest()
      : ProductCommands(nlohmann::json::parse(R"({
          "users": [{"token": "tok", "user": {"id": "u-ann", "username": "ann"}}],
          "products": [{"id": "p1", "name": "Ledger",
            "members": [{"user_id": "u-ann", "username": "ann", "role": "owner"}],
            "categories": [{"id": "cat-dt", "entity_type": "task", "name": "Development task", "prefix": "DT", "position": 1}],
            "statuses": [{"id": "st-new", "entity_type": "requirement", "name": "New", "position": 1, "is_default": true}],
            "requirements": [{"id": "t1aaaaaa-0000-4000-8000-000000000001", "identifier": "DT-1", "kind": "task",
                              "category_id": "cat-dt", "title": "Wire it", "status_id": "st-new"}]}]})")) {}
};

// A server answer the client cannot read is the server's fault, whichever command meets it:
// exit code 2 with the decode error, never the usage code 1.
TEST_F(SmallProductTest, UnreadableAnswersExitWithTheServerCode) {
  // The answers have success codes, so the body alone is at fault. The first is valid JSON whose
  // data is an object where the command needs a list; the other two are not JSON.
  struct Case {
    std::string method, path;
    fake::Scripted answer;
    std::vector<std::string> args;
    std::string message;  // the start of the error line
  } cases[] = {
      {"GET",
       "/products/p1/requirements",
       {200, {}, R"({"data":{}})"},
       {"req", "list"},
       "trevok: decode response from GET /products/p1/requirements"},
      {"POST",
       "/products/p1/requirements",
       {201, {}, "created, not JSON"},
       {"req", "create", "--title", "Split"},
       "trevok: decode response from POST /products/p1/requirements: "},
      {"POST",
       "/products/p1/comments",
       {201, {}, "<html>ok</html>"},
       {"comment", "add", "DT-1", "--body", "noted"},
       "trevok: decode response from POST /products/p1/comments: "},
  };
  for (const auto& c : cases) {
    // Two cases share a path, and a script left from an earlier case could answer in place of the
    // new one.
    server.clearScripts();
    server.script(c.method, c.path, c.answer);
    Result r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
}

// A dot segment would take the request out of /api/v1 (and a server's path prefix): refused
// before anything is sent, literal or percent-encoded; dots elsewhere pass.
TEST_F(SmallProductTest, ApiRefusesDotSegments) {
  // Covers segments at the start, in the middle and at the end, with one or both dots
  // percent-encoded in either letter case, and after a {product} placeholder.
  for (std::string path : {"/../../x", "/products/..", "./products", "/products/%2e%2E/x", "/products/.%2e",
                           "/products/%2E/p1", "/products/{product}/../../admin?x=1"}) {
    Result r = run({"api", path});
    EXPECT_EQ(r.code, 1) << path;
    EXPECT_EQ(r.out, "") << path;
    EXPECT_EQ(r.err.rfind("trevok: API path \"", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\" must not contain \".\" or \"..\" segments\n"), std::string::npos) << r.err;
  }
  EXPECT_THAT(server.requests(), ::testing::IsEmpty());
  // Dots in the query, a segment of three dots and a name that starts with a dot are ordinary. The
  // log is cleared for each path so that the count of one belongs to that path. The command's
  // result is ignored, as the server need not know these paths.
  for (std::string path :
       {"/products/p1/requirements?search=../x", "/products/p1/requirements/...", "/products/p1/requirements/.x"}) {
    server.clearLog();
    run({"api", path});
    ASSERT_EQ(server.requests().size(), 1u) << path;
    EXPECT_EQ(server.requests()[0].path.rfind("/api/v1/products/p1/requirements", 0), 0u) << server.requests()[0].path;
  }
}

// The api body is printed byte for byte; the error line on standard error shows the
// server's control characters instead of sending them to the terminal.
TEST_F(SmallProductTest, ApiBodyExactErrorLineVisible) {
  // Holds ESC and BEL, which a terminal would act on. The error line shows each as a caret and the
  // character 0x40 higher: 0x1b becomes "^[" and 0x07 becomes "^G". The body itself goes to
  // standard output unchanged, plus a line feed, even though the status is an error.
  const std::string body = "busy \x1b]0;owned\x07\x1b[2J";
  server.script("GET", "/products", {409, {{"Content-Type", "text/plain"}}, body});
  Result r = run({"api", "/products"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, body + "\n");
  EXPECT_EQ(r.err, "trevok: busy ^[]0;owned^G^[[2J (HTTP 409)\n");
}

}  // namespace
}  // namespace trevok::cli
