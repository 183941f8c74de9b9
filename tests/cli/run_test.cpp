/*
 * Runs the command line front end on a small tree of made-up commands and checks argument parsing,
 * help texts, output streams and exit codes. The tests talk to the commands through two globals:
 * req list and req show record what they received in seen, and fail throws whatever is stored in
 * thrown. A test therefore sets thrown before a run and reads seen after it. The local run helper
 * passes the tree builder to a sandbox that all tests here share.
 */
#include <gtest/gtest.h>

#include "cli/app.h"
#include "harness.h"

namespace trevok::cli {
namespace {

using testing::Result;
using testing::Sandbox;

// What the test commands saw.
struct Seen {
  Args args;
  output::Format format = output::Format::Table;
  std::string server;
  std::vector<std::string> labels;
  std::vector<std::string> notes;
  // Empty optional when the flag was absent, an empty string when it was given as empty; body
  // follows the same rule.
  std::optional<std::string> parent;
  std::optional<std::string> body;
  long long priority = 0;
  bool yes = false;
};

// Overwritten only when req list or req show actually runs. After a run that fails earlier, for
// example on a bad flag, it still holds the values of the run before, so check the exit code first
// where that could mislead.
Seen seen;
// Keeps its value between runs, so every use of the fail command needs an assignment first.
Error thrown("unset");

// Commands carry their full path as name, such as "req list", while the group's usage shows only
// the last word. The relabel and task list entries have no handler and serve the help output
// alone.
std::vector<Command> testTree() {
  Command req;
  req.name = "req";
  req.summary = "requirements and tasks";
  Command list;
  list.name = "req list";
  list.summary = "list requirements";
  // The pair contrasts two kinds of repeatable flag: the first splits its values at commas, the
  // second keeps each value whole. Shared pointers are needed because the lambdas below outlive
  // this function; their copies all refer to the same storage, so the handler sees what the parser
  // wrote.
  auto opts = std::make_shared<std::pair<std::shared_ptr<ListFlag>, std::shared_ptr<RepeatedFlag>>>(
      std::make_shared<ListFlag>(), std::make_shared<RepeatedFlag>());
  auto fl = std::make_shared<FlagsSet>();
  auto parent = std::make_shared<std::string>();
  auto text = std::make_shared<TextFlags>();
  auto priority = std::make_shared<long long>(0);
  auto yes = std::make_shared<bool>(false);
  list.flags = [=](FlagSet& fs) {
    fl->bind(fs);
    fs.Var(opts->first, "label", "labels (comma-separated, repeatable)");
    fs.Var(opts->second, "note", "a note\nsecond line");
    fs.String(parent.get(), "parent", "parent item");
    text->bind(fs, "body", "the body");
    fs.Int(priority.get(), "priority", "priority");
    fs.Bool(yes.get(), "y", "yes");
  };
  list.run = [=](const Ctx&, App& app, const Args& args) {
    // Starts from a blank record, so that no field survives from an earlier run.
    seen = Seen{};
    seen.args = args;
    seen.format = app.format;
    seen.server = app.settings->Server;
    seen.labels = opts->first->items;
    seen.notes = opts->second->items;
    seen.parent = fl->optional("parent", *parent);
    seen.body = optionalText(*fl, app, *text, "body");
    seen.priority = *priority;
    seen.yes = *yes;
  };
  Command show;
  show.name = "req show";
  show.args = "<FR-12|ID>";
  show.summary = "show one requirement";
  show.run = [](const Ctx&, App& app, const Args& args) {
    seen = Seen{};
    seen.args = {oneRef("req show", args)};
    seen.format = app.format;
  };
  // Name and arguments take 26 characters, more than the 20 of the column, to show what the layout
  // does with an overlong entry.
  Command longOne;
  longOne.name = "req relabel";
  longOne.args = "<FR-12|ID> <label>";
  longOne.summary = "long synopsis";
  req.subs = {list, show, longOne};

  Command fail;
  fail.name = "fail";
  fail.summary = "raises the configured error";
  // Throwing the global throws a copy of it, so the stored error itself stays intact.
  fail.run = [](const Ctx&, App&, const Args&) { throw thrown; };

  Command task;
  task.name = "task";
  task.summary = "tasks";
  Command taskList;
  taskList.name = "task list";
  taskList.summary = "list tasks";
  task.subs = {taskList};
  return {req, fail, task, versionCommand()};
}

// The sandbox is created on the first call and lives until the program ends. Any change made to
// its environment would carry over into later tests, which is why the tests pass their settings as
// flags.
Result run(const std::vector<std::string>& args) {
  static Sandbox box;
  return box.run(args, testTree);
}

// The same text goes to different places. Calling without arguments is an error, so it lands on
// standard error with code 1; help was asked for, so it goes to standard output with code 0; -h
// writes to standard error but still returns 0. Searching backwards from position 0 and expecting
// 0 is a test for a prefix.
TEST(RunTest, HelpAndUsageStreamsAndCodes) {
  Result none = run({});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("trevok \u2014 command line client for Trevok\n\nUsage:\n", 0), 0u);

  Result help = run({"help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, none.err);
  EXPECT_EQ(help.err, "");

  Result dashH = run({"-h"});
  EXPECT_EQ(dashH.code, 0);
  EXPECT_EQ(dashH.err, none.err);
  EXPECT_EQ(dashH.out, "");

  // Help for an unknown word falls back to the deepest level that is known: the general usage
  // here, and the usage of req in the next check.
  EXPECT_EQ(run({"help", "nosuch"}).out, none.err);
  EXPECT_EQ(run({"help", "req", "nosuch"}).out, run({"help", "req"}).out);
  Result showHelp = run({"help", "req", "show"});
  EXPECT_EQ(showHelp.code, 0);
  EXPECT_EQ(showHelp.out.rfind("Usage: trevok req show <FR-12|ID> [flags]\n\nshow one requirement\n\nFlags:\n", 0), 0u);
}

// The tree lists req before fail, so the expected order proves the sorting. The built-in help
// entry stays last, outside the sorted names.
TEST(RunTest, GeneralUsageSortsNamesInByteOrder) {
  std::string usage = run({"help"}).out;
  EXPECT_NE(usage.find("Commands:\n  fail         raises the configured error\n"
                       "  req          requirements and tasks\n  task         tasks\n"
                       "  version      show the client version and, if a server is configured, the server version\n"
                       "  help         show help for a command, e.g. `trevok help req show`\n\nGlobal flags:\n"),
            std::string::npos)
      << usage;
  // 101 is the length of the expected last line including its line break; rewording that line
  // means adjusting the number.
  EXPECT_EQ(usage.substr(usage.size() - 101),
            "Exit codes: 0 ok, 1 usage/config, 2 API/auth error, 3 not found, 4 tests failed (utest --exit-code).\n");
}

// Entries are padded to 20 characters plus a space. The relabel entry is longer and is followed by
// a single space rather than being cut or wrapped.
TEST(RunTest, GroupUsageLayout) {
  const std::string usage =
      "Usage: trevok req <command> [flags]\n\nrequirements and tasks\n\nCommands:\n"
      "  list                 list requirements\n"
      "  show <FR-12|ID>      show one requirement\n"
      "  relabel <FR-12|ID> <label> long synopsis\n";
  EXPECT_EQ(run({"help", "req"}).out, usage);
  Result bare = run({"req"});
  EXPECT_EQ(bare.code, 1);
  EXPECT_EQ(bare.err, usage);
  // For a group, all three spellings print to standard output. This differs from -h at the top
  // level and on a single command, where the text goes to standard error.
  for (const char* word : {"help", "-h", "--help"}) {
    Result r = run({"req", word});
    EXPECT_EQ(r.code, 0) << word;
    EXPECT_EQ(r.out, usage) << word;
  }
}

// The message repeats the whole path typed so far, and the usage after it is that of the deepest
// group that was recognized.
TEST(RunTest, UnknownCommandsNameTheWords) {
  Result top = run({"nosuch"});
  EXPECT_EQ(top.code, 1);
  EXPECT_EQ(top.err.rfind("trevok: unknown command \"nosuch\"\n\ntrevok \u2014 command", 0), 0u) << top.err;
  Result sub = run({"req", "frob"});
  EXPECT_EQ(sub.code, 1);
  EXPECT_EQ(sub.err, "trevok: unknown command \"req frob\"\n\n" + run({"help", "req"}).out);
}

// Flags are sorted by name and shown with one dash. Unset values print no default, and the boolean
// flag has no type name after it.
TEST(RunTest, LeafUsageListsGlobalFlagsWithoutDefaults) {
  Result r = run({"help", "version"});
  EXPECT_EQ(
      r.out,
      "Usage: trevok version [flags]\n\nshow the client version and, if a server is configured, the server version\n\n"
      "Flags:\n"
      "  -allow-http\n    \tallow plain HTTP to non-local servers (env TREVOK_ALLOW_HTTP)\n"
      "  -o string\n    \tshorthand for --output\n"
      "  -output string\n    \toutput format: table, md or json (env TREVOK_OUTPUT)\n"
      "  -product string\n    \tproduct ID (env TREVOK_PRODUCT)\n"
      "  -server string\n    \tTrevok server URL (env TREVOK_SERVER)\n");
}

// A global flag given before the command becomes the default shown in that command's listing,
// which shows that its value was carried over. The second line of a help text is indented like the
// first, and a boolean flag with a one-letter name keeps its help on the same line.
TEST(RunTest, FlagListingShowsValueNamesMultilineHelpAndDefaultsGivenBeforeTheCommand) {
  Result r = run({"--server", "https://s.example", "req", "list", "-h"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("  -label value\n    \tlabels (comma-separated, repeatable)\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  -note value\n    \ta note\n    \tsecond line\n"), std::string::npos);
  EXPECT_NE(r.err.find("  -priority int\n    \tpriority\n"), std::string::npos);
  EXPECT_NE(r.err.find("  -y\tyes\n"), std::string::npos);
  EXPECT_NE(
      r.err.find("  -server string\n    \tTrevok server URL (env TREVOK_SERVER) (default \"https://s.example\")\n"),
      std::string::npos);
}

// Labels add up over three flags: "x, y" gives x and y, a lone comma gives nothing, and " z " is
// trimmed to z. Notes keep "p,q" in one piece. The later -o=json replaces the md given before the
// command. After -- everything is an argument, even -x and --label.
TEST(RunTest, FlagsAndArgumentsInterleaveAndLastGlobalWins) {
  Result r = run({"-o",      "md",  "req",    "list", "a",      "--label", "x, y", "b",  "-o=json", "--label=,",
                  "--label", " z ", "--note", "p,q",  "--note", "r",       "--",   "-x", "--label", "w"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(seen.args, (Args{"a", "b", "-x", "--label", "w"}));
  EXPECT_EQ(seen.format, output::Format::JSON);
  EXPECT_EQ(seen.labels, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(seen.notes, (std::vector<std::string>{"p,q", "r"}));

  run({"req", "show", "FR-12", "-o", "json"});
  EXPECT_EQ(seen.format, output::Format::JSON);
  EXPECT_EQ(seen.args, Args{"FR-12"});
  run({"-o", "json", "req", "show", "FR-12"});
  EXPECT_EQ(seen.format, output::Format::JSON);
  run({"req", "show", "--", "-x"});
  EXPECT_EQ(seen.args, Args{"-x"});
  // A single dash is an ordinary argument and does not end the flags, so --y after it still takes
  // effect. One dash or two before a name makes no difference.
  run({"req", "list", "-", "--y"});
  EXPECT_EQ(seen.args, Args{"-"});
  EXPECT_TRUE(seen.yes);
}

// These messages come without the program name in front and are followed by the usage text. They
// show the flag with one dash however it was typed. The number with twenty digits exceeds the
// 64-bit range and is reported differently from text that is no number at all.
TEST(RunTest, FlagSyntaxErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"req", "list", "--nope"}, "flag provided but not defined: -nope"},
      {{"req", "list", "---x"}, "bad flag syntax: ---x"},
      {{"req", "list", "-=x"}, "bad flag syntax: -=x"},
      {{"req", "list", "--parent"}, "flag needs an argument: -parent"},
      {{"req", "list", "--priority", "ten"}, "invalid value \"ten\" for flag -priority: parse error"},
      {{"req", "list", "--priority", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -priority: value out of range"},
      {{"req", "list", "--y=maybe"}, "invalid boolean value \"maybe\" for -y: parse error"},
      {{"--bogus", "version"}, "flag provided but not defined: -bogus"},
  };
  for (const auto& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.err.rfind(c.message + "\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << c.message;
  }
}

// The prefix selects the base: 0x1f is 16 + 15 = 31, 0b101 is 4 + 1 = 5, and both 0o17 and the
// bare leading zero of 017 mean octal, 8 + 7 = 15. The value -3 shows that a number starting with
// a dash is taken as the flag's value and not as another flag.
TEST(RunTest, IntegerFlagNotations) {
  struct Case {
    std::string in;
    long long want;
  } cases[] = {{"10", 10},   {"-3", -3},  {"+7", 7},    {"0x1f", 31},
               {"0o17", 15}, {"017", 15}, {"0b101", 5}, {"1_000", 1000}};
  for (const auto& c : cases) {
    Result r = run({"req", "list", "--priority", c.in});
    ASSERT_EQ(r.code, 0) << c.in << r.err;
    EXPECT_EQ(seen.priority, c.want) << c.in;
  }
  // The leading zero makes this octal, where 8 is not a digit. The next line shows that
  // underscores may separate digits only one at a time.
  EXPECT_EQ(run({"req", "list", "--priority", "08"}).code, 1);
  EXPECT_EQ(run({"req", "list", "--priority", "1__0"}).code, 1);
  // The smallest 64-bit value has no positive counterpart, so a parser that read the digits as a
  // signed number and then negated it would overflow.
  EXPECT_EQ(run({"req", "list", "--priority", "-9223372036854775808"}).code, 0);
  EXPECT_EQ(seen.priority, INT64_MIN);
}

// The word after --y stays an argument and the flag becomes true. Switching it off takes the form
// with an equals sign.
TEST(RunTest, BoolFlagNeverTakesTheNextArgument) {
  run({"req", "list", "--y", "false"});
  EXPECT_TRUE(seen.yes);
  EXPECT_EQ(seen.args, Args{"false"});
  run({"req", "list", "--y=false"});
  EXPECT_FALSE(seen.yes);
}

TEST(RunTest, OptionalTellsGivenEmptyFromAbsent) {
  run({"req", "list", "--parent", ""});
  ASSERT_TRUE(seen.parent.has_value());
  EXPECT_EQ(*seen.parent, "");
  run({"req", "list"});
  EXPECT_FALSE(seen.parent.has_value());
  EXPECT_FALSE(seen.body.has_value());
}

// The version command prints no list or page, yet the format is checked before it produces output,
// so standard output stays empty.
TEST(RunTest, InvalidOutputFailsEveryCommand) {
  Result r = run({"-o", "yaml", "version"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "trevok: unknown output format \"yaml\" (want table, md or json)\n");
}

TEST(FailTest, ExitCodesAndHints) {
  // Codes follow the kind of error: 3 for not found, 1 for usage and ambiguous names, 2 for the
  // rest. An explicit code wins, so a 404 wrapped with exit 2 gives 2 instead of 3. A silent error
  // prints nothing, even when wrapped in more context, but keeps its code. Statuses 401 and 403
  // add a hint on a second line. An empty API code is left out of the parentheses.
  struct Case {
    Error err;
    int code;
    std::string text;
  } cases[] = {
      {Error::api({404, "not_found", "no such requirement"}), 3, "trevok: no such requirement (not_found, HTTP 404)\n"},
      {Error::notFound("component", "Core"), 3, "trevok: no component matches \"Core\"\n"},
      {Error::ambiguous("component", "Co", {"Core", "Cost"}), 1,
       "trevok: \"Co\" matches several components: Core, Cost\n"},
      {Error::api({401, "unauthorized", "bad token"}), 2,
       "trevok: bad token (unauthorized, HTTP 401)\n(the token is missing, invalid, expired or revoked: run `trevok "
       "login`)\n"},
      {Error::api({403, "", "forbidden"}), 2,
       "trevok: forbidden (HTTP 403)\n(not permitted for your role in this product; ask a product owner)\n"},
      {Error::transport("GET", "https://h/api/v1/x", Error("refused")), 2, "trevok: GET https://h/api/v1/x: refused\n"},
      {Error("anything else"), 2, "trevok: anything else\n"},
      {Error::exit(2, Error::api({404, "", "x"})), 2, "trevok: x (HTTP 404)\n"},
      {usageErr("bad input"), 1, "trevok: bad input\n"},
      {Error::silent(4), 4, ""},
      {Error::wrap(Error::silent(3), "ctx: "), 3, ""},
      // A server's message may carry terminal controls; they are shown, not sent.
      {Error::api({409, "conflict\x1b[2J", "taken\x1b]0;owned\x07\xc2\x9b"}), 2,
       "trevok: taken^[]0;owned^G<U+009B> (conflict^[[2J, HTTP 409)\n"},
  };
  for (const auto& c : cases) {
    thrown = c.err;
    Result r = run({"fail"});
    EXPECT_EQ(r.code, c.code) << c.err.text();
    EXPECT_EQ(r.err, c.text);
    EXPECT_EQ(r.out, "");
  }
}

// The exit code is the same as in text form, but neither the HTTP status nor a hint appears in the
// object.
TEST(FailTest, JSONFormOnStandardError) {
  thrown = Error::api({404, "not_found", "no such requirement"});
  Result r = run({"fail", "-o", "json"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err,
            "{\n  \"error\": {\n    \"code\": \"not_found\",\n    \"message\": \"no such requirement\"\n  }\n}\n");
  // Here the escape character is written as a JSON escape instead of the caret form, so a parser
  // gets the original message back.
  thrown = Error::api({409, "conflict", "taken\x1b[2J"});
  r = run({"-o", "json", "fail"});
  EXPECT_EQ(r.err, "{\n  \"error\": {\n    \"code\": \"conflict\",\n    \"message\": \"taken\\u001b[2J\"\n  }\n}\n");
  // An API error keeps its code key even when the code is empty, while the usage error below has
  // no such key. Readers can tell the two apart by its presence.
  thrown = Error::api({401, "", ""});
  r = run({"-o", "json", "fail"});
  EXPECT_EQ(r.err, "{\n  \"error\": {\n    \"code\": \"\",\n    \"message\": \"\"\n  }\n}\n");
  thrown = usageErr("deleting a component cannot be undone; pass --yes to confirm");
  r = run({"-o", "json", "fail"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.err,
      "{\n  \"error\": {\n    \"message\": \"deleting a component cannot be undone; pass --yes to confirm\"\n  }\n}\n");
}

}  // namespace
}  // namespace trevok::cli
