#include <gtest/gtest.h>

#include "cli/app.h"
#include "harness.h"

namespace trevok::cli {
namespace {

using testing::Result;
using testing::Sandbox;

// A command with a text flag that prints what it read.
std::vector<Command> bodyTree() {
  Command c;
  c.name = "comment add";
  c.summary = "add";
  auto fl = std::make_shared<FlagsSet>();
  auto tf = std::make_shared<TextFlags>();
  auto yes = std::make_shared<bool>(false);
  c.flags = [=](FlagSet& fs) {
    fl->bind(fs);
    tf->bind(fs, "body", "comment text");
    fs.Bool(yes.get(), "yes", "confirm");
  };
  c.run = [=](const Ctx&, App& app, const Args& args) {
    if (!args.empty() && args[0] == "delete") {
      confirmDelete("a component", *yes);
      app.emitDeleted("component", Ref{"c-1", "", "Core \"v2\""});
      return;
    }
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
  EXPECT_EQ(box.run({"comment", "add", "--body", "", "--body-file", "body.md"}, bodyTree).out, "[from file\n]");
  EXPECT_EQ(box.run({"comment", "add", "--body-file", "-"}, bodyTree).out, "[piped\n\n]");
  EXPECT_EQ(box.run({"comment", "add", "--body", ""}, bodyTree).out, "[]");
  EXPECT_EQ(box.run({"comment", "add"}, bodyTree).out, "none");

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
  EXPECT_NE(box.run({"help", "comment", "add"}, bodyTree).out.find("  -body-file string\n    \tread body from a file, or - for stdin\n"),
            std::string::npos);
}

TEST(DeleteTest, RefusedWithoutYesAndReportedWithIt) {
  Sandbox box;
  Result refused = box.run({"comment", "add", "delete"}, bodyTree);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "trevok: deleting a component cannot be undone; pass --yes to confirm\n");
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
       "{\n  \"z\": \"\\u00e9\\\"x\",\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    },\n    {}\n  ],\n  \"e\": {}\n}\n"},
      {"<html>oops</html>\n\n", "<html>oops</html>\n"},
      {"{\"a\":", "{\"a\":\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    writeBody(out, c.in);
    EXPECT_EQ(out.str(), c.want) << c.in;
  }
}

TEST(ArgumentChecksTest, MessagesAndJoining) {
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
  EXPECT_EQ(usageIfInput(Error::notFound("x", "y")).find<ExitCode>(), nullptr);
  EXPECT_EQ(usageIfInput(Error::api({500, "", "x"})).find<ExitCode>(), nullptr);
  EXPECT_EQ(usageIfInput(Error::transport("GET", "u", Error("x"))).find<ExitCode>(), nullptr);
  const Error wrapped = usageIfInput(Error("unknown status \"x\""));
  ASSERT_NE(wrapped.find<ExitCode>(), nullptr);
  EXPECT_EQ(wrapped.find<ExitCode>()->code, 1);
}

TEST(ReadDataTest, InlineFileAndStdin) {
  Sandbox box;
  testutil::writeFile(box.dir / "d.json", "{\"a\":1}");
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

}  // namespace
}  // namespace trevok::cli
