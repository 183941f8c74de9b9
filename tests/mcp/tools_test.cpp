// The tools end to end: `trevok mcp` run in-process through the run loop against the fake
// server holding the demo product. Every read tool answers with the same view and Markdown
// as its command; every write tool answers within its output schema; errors come back as
// error results, and refused arguments send no request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/product_fixture.h"
#include "mcp/jsonschema.h"
#include "mcp/session.h"
#include "platform/sha256.h"

namespace trevok::mcp {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The product that the session works on: SetUp puts it in the environment, the export test expects
// it back as product_id, and the write test builds its PATCH prefixes from it. It has to be the
// product the seed holds.
const char* kDemo = "b67edcf7-9e80-5767-a521-8719939b0891";

// The order matters. The listing test compares these names one by one with what tools/list
// answers, and uses the size of this list as the offset at which the write tools begin. A new read
// tool goes in at the position where the server lists it.
const std::vector<std::string>& readTools() {
  static const std::vector<std::string> names{
      "get_context",        "list_requirements",    "get_requirement", "list_constraints", "get_constraint",
      "get_structure",      "export_specification", "get_capability",  "list_defects",     "get_defect",
      "list_test_cases",    "get_test_case",        "campaign_status", "list_documents",   "get_document",
      "document_revisions", "document_diff"};
  return names;
}

// With the idempotent and destructive hints of each: the tools that overwrite or remove what
// keeps no history are destructive.
struct WriteTool {
  std::string name;
  // Both are plain bools set by position, so swapping them still compiles. {"link_capability",
  // true, false} reads as idempotent and not destructive.
  bool idempotent = false, destructive = false;
};
// The order is checked twice: against tools/list, where entry i must stand right after the read
// tools, and against the calls in EveryWriteToolAnswersWithTheItemAsReadBack, where call i must
// name entry i. A new write tool therefore needs an entry here and a call at the same position
// there.
const std::vector<WriteTool>& writeTools() {
  static const std::vector<WriteTool> tools{
      {"set_requirement_status", true, false}, {"create_backlog_item", false, false},
      {"update_backlog_item", true, true},     {"create_defect", false, false},
      {"set_defect_status", true, false},      {"set_archived", true, true},
      {"add_comment", false, false},           {"create_component", false, false},
      {"update_component", true, true},        {"create_capability", false, false},
      {"update_capability", true, true},       {"link_capability", true, false},
      {"unlink_capability", true, true},       {"link_test_case", true, true},
      {"unlink_test_case", true, true},        {"sync_test_cases", false, false},
      {"create_constraint", false, false},     {"update_constraint", true, true},
      {"create_document", false, false},       {"update_document", true, true},
      {"link_document", true, false},          {"unlink_document", true, true},
      {"restore_document", false, false}};
  return tools;
}

// Fixture that plays whole `trevok mcp` sessions. A test passes its calls to session or inTurn,
// gets the answers back in call order, and hands each one to ok or errorText, depending on the
// outcome it expects. These two check the shape common to such answers and return what the test
// goes on to compare.
class Tools : public trevok::testing::ProductCommands {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one starts from a freshly loaded
  // seed and may change the store as it likes.
  Tools() : ProductCommands(fake::FakeServer::loadSeed(fake::FakeServer::dataDir() + "/seed/demo.json")) {}
  void SetUp() override {
    // The base goes first, so that the two variables below are set on top of whatever it prepares.
    // A test may overwrite them later, since the environment belongs to the fixture and is used by
    // the next run.
    ProductCommands::SetUp();
    box.inv.env["TREVOK_PRODUCT"] = kDemo;
    box.inv.env["TREVOK_TOKEN"] = "demo-token-ann";  // the owner
  }

  // Runs one session: the tools listed, then the calls; answers by id (1, 2, ...). Calls of
  // one session run concurrently.
  std::vector<Json> session(const std::vector<std::pair<std::string, Json>>& calls, bool readOnly = false) {
    // The listing request has the string "list" as its id, which cannot clash with the 0 used by
    // initialize or the numbers given to the calls.
    std::string input = initialize() + line(request("list", "tools/list"));
    int id = 0;
    // The id is raised before use, so the first call gets 1 and the answer to calls[i] carries i +
    // 1.
    for (const auto& [tool, args] : calls) input += line(call(++id, tool, args));
    // The whole conversation is written up front. The end of this input is what ends the session,
    // so no call can be built from the answer to an earlier one; that takes a second session.
    box.inv.stdinData = input;
    std::vector<std::string> args{"mcp"};
    if (readOnly) args.emplace_back("--read-only");
    auto r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    // Nothing may appear on the error stream, even when single calls fail: a refused tool call is
    // an answer on standard output, and the exit code stays 0.
    EXPECT_EQ(r.err, "");
    auto list = answers(r.out);
    // Kept as a side effect for ok, which looks up output schemas in it, and for the tests that
    // examine the listing itself.
    listed = answerTo(list, "list")["result"]["tools"];
    std::vector<Json> results;
    // Concurrent calls may be answered in any order, so answers are fetched by id. This puts them
    // back in call order, and answerTo fails the test when an id has no answer or more than one.
    for (int i = 1; i <= id; ++i) results.push_back(answerTo(list, i));
    return results;
  }

  // The calls one after another, each in a session of its own.
  std::vector<Json> inTurn(const std::vector<std::pair<std::string, Json>>& calls) {
    std::vector<Json> results;
    // A session has run to its end before the next one starts, so a call sees what the calls
    // before it wrote. Within one session that order is not given.
    for (const auto& c : calls) results.push_back(session({c})[0]);
    return results;
  }

  // The result of a call that succeeded, held to the output schema its tool was listed with.
  Json ok(const Json& answer, const std::string& tool) {
    // Failure can show in two places: a protocol error replaces the result with "error", while a
    // tool that fails still has a result, marked isError. Both are ruled out here; a missing
    // isError counts as success.
    EXPECT_FALSE(answer.contains("error")) << tool << ": " << answer.dump();
    const Json& r = answer["result"];
    EXPECT_FALSE(r.value("isError", false)) << tool << ": " << r.dump();
    EXPECT_EQ(r["content"].size(), 1u) << tool;
    EXPECT_EQ(r["content"][0]["type"], "text") << tool;
    // The schema comes from the latest session's listing. A name that is not in it, such as the
    // "list" passed by the empty list test, skips the schema check and keeps only the checks
    // above.
    for (const auto& t : listed) {
      if (t["name"] == tool) {
        auto bad = Validate(t["outputSchema"], r["structuredContent"]);
        // Validate returns an empty value when the data conforms. The message is evaluated only
        // when the expectation fails, so *bad is not read while it is empty.
        EXPECT_FALSE(bad) << tool << ": " << *bad;
      }
    }
    return r;
  }

  // The counterpart of ok for calls that must fail. The refusal has to arrive as a tool result
  // marked isError, with the message as its first text and no structured content beside it.
  static std::string errorText(const Json& answer) {
    EXPECT_TRUE(answer["result"].value("isError", false)) << answer.dump();
    EXPECT_FALSE(answer["result"].contains("structuredContent"));
    return answer["result"]["content"][0]["text"].get<std::string>();
  }

  // The tools array of the most recent session, replaced by each new one. It is null until a
  // session has run, which is why some tests start with a session that makes no calls.
  Json listed;
};

TEST_F(Tools, ReadOnlyOffersExactlyTheReadToolsAndOtherwiseTheWriteToolsFollow) {
  session({}, true);
  std::vector<std::string> names;
  for (const auto& t : listed) names.push_back(t["name"]);
  // Compares order and length as well as names, so a write tool showing up under --read-only fails
  // here.
  EXPECT_THAT(names, ElementsAreArray(readTools()));
  for (const auto& t : listed) {
    // The whole object is compared, so an extra key fails too: read tools carry no
    // destructiveHint, while the write tools below must have one.
    EXPECT_EQ(t["annotations"],
              Json({{"title", t["title"]}, {"readOnlyHint", true}, {"idempotentHint", true}, {"openWorldHint", true}}))
        << t["name"];
    EXPECT_EQ(t["outputSchema"]["type"], "object") << t["name"];
  }

  session({});
  // Stops the test on a mismatch, because the loop below indexes listed by position and would
  // otherwise run past its end.
  ASSERT_EQ(listed.size(), readTools().size() + writeTools().size());
  for (size_t i = 0; i < writeTools().size(); ++i) {
    // Write tools follow the read tools: with 17 read tools, i = 0 looks at index 17, which must
    // be set_requirement_status.
    const Json& t = listed[readTools().size() + i];
    EXPECT_EQ(t["name"], writeTools()[i].name);
    EXPECT_EQ(t["annotations"], Json({{"title", t["title"]},
                                      {"readOnlyHint", false},
                                      {"destructiveHint", writeTools()[i].destructive},
                                      {"idempotentHint", writeTools()[i].idempotent},
                                      {"openWorldHint", true}}))
        << t["name"];
  }
}

// Each read tool against the command that shows the same view: the structured result is the
// command's JSON (a list inside "items"), the text its Markdown.
TEST_F(Tools, ReadToolsAnswerWithTheCommandsViewAndMarkdown) {
  struct Case {
    std::string tool;
    Json args;
    // The command line without an output format; the loop below appends one.
    std::vector<std::string> command;
    // Set where the command prints a bare JSON array. Structured content has to be an object, so
    // the tool wraps such an array and the expected value is wrapped the same way.
    bool list = false;
  };
  std::vector<Case> cases{
      {"get_context", Json::object(), {"context"}},
      {"list_requirements", Json::object(), {"req", "list"}, true},
      {"get_requirement", {{"ref", "FR-1"}}, {"req", "show", "FR-1"}},
      {"list_constraints", Json::object(), {"constraint", "list"}, true},
      {"get_constraint", {{"ref", "AC-1"}}, {"constraint", "show", "AC-1"}},
      {"get_structure", Json::object(), {"component", "list"}},
      {"get_capability", {{"ref", "Import bank statements"}}, {"capability", "show", "Import bank statements"}},
      {"list_defects", {{"archived", "include"}}, {"defect", "list", "--archived", "include"}, true},
      {"get_defect", {{"ref", "DF-1"}}, {"defect", "show", "DF-1"}},
      {"list_test_cases", Json::object(), {"test", "list"}, true},
      {"get_test_case", {{"ref", "TestImport/camt053_sample"}}, {"test", "show", "TestImport/camt053_sample"}},
      {"campaign_status", Json::object(), {"campaign", "status"}},
      {"list_documents", Json::object(), {"doc", "list"}, true},
      {"get_document", {{"ref", "DOC-3"}}, {"doc", "show", "DOC-3"}},
      {"document_revisions", {{"ref", "DOC-3"}}, {"doc", "revisions", "DOC-3"}, true},
      {"document_diff", {{"ref", "DOC-3"}}, {"doc", "diff", "DOC-3"}},
  };
  std::vector<std::pair<std::string, Json>> calls;
  for (const auto& c : cases) calls.emplace_back(c.tool, c.args);
  // One session is enough, although its calls run concurrently: they only read, so none can change
  // what another one sees.
  auto results = session(calls);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    Json r = ok(results[i], c.tool);
    auto args = c.command;
    // The format goes last, so that the same argument list can be reused for the second run by
    // replacing only its final element.
    args.insert(args.end(), {"-o", "md"});
    auto md = run(args);
    EXPECT_EQ(r["content"][0]["text"], md.out) << c.tool;
    args.back() = "json";
    auto js = run(args);
    // Must hold before the output is parsed, since parsing the output of a failed command could
    // throw and hide the real error.
    ASSERT_EQ(js.code, 0) << c.tool << js.err;
    Json want = Json::parse(js.out);
    EXPECT_EQ(r["structuredContent"], c.list ? Json({{"items", want}}) : want) << c.tool;
  }
  // Without from and to, the diff compares the latest revision of DOC-3 (two) with the one before.
  const Json& diff = results[cases.size() - 1]["result"]["structuredContent"];
  EXPECT_EQ(diff["from"], 1);
  EXPECT_EQ(diff["to"], 2);
  // Every read tool was called.
  std::set<std::string> called;
  for (const auto& c : cases) called.insert(c.tool);
  called.insert("export_specification");
  // The set drops duplicates: the 16 cases name 16 different tools, and export_specification,
  // which has its own test below, makes 17. A read tool added to readTools without a case here
  // breaks the equality.
  EXPECT_EQ(called.size(), readTools().size());
}

TEST_F(Tools, TheSpecificationIsTheTextAndItsHashTheStructuredResult) {
  auto results = session({{"export_specification", Json::object()}, {"export_specification", {{"tasks", true}}}});
  auto plain = run({"export"});
  for (const auto& answer : results) {
    Json r = ok(answer, "export_specification");
    std::string text = r["content"][0]["text"];
    // Size and hash are computed again from the text in the answer, so they must describe exactly
    // the bytes the client received, including any final newline.
    EXPECT_EQ(r["structuredContent"]["bytes"], text.size());
    EXPECT_EQ(r["structuredContent"]["sha256"], platform::sha256Hex(text));
    EXPECT_EQ(r["structuredContent"]["product_id"], kDemo);
  }
  // Without arguments the tool must give the same bytes as the plain export command, and report
  // tasks as false rather than leave it out.
  EXPECT_EQ(results[0]["result"]["content"][0]["text"], plain.out);
  EXPECT_EQ(results[0]["result"]["structuredContent"]["tasks"], false);
  EXPECT_EQ(results[1]["result"]["structuredContent"]["tasks"], true);
  // Makes sure that the tasks argument changes the document and not just the flag reported with
  // it.
  EXPECT_NE(results[1]["result"]["content"][0]["text"], plain.out);
}

TEST_F(Tools, EmptyListsAreListsAndTheEmptyListText) {
  auto results = session({{"list_documents", {{"search", "no such document"}}},
                          {"list_requirements", {{"search", "no such item"}}},
                          {"list_defects", {{"search", "nothing"}, {"limit", 1}}}});
  for (size_t i = 0; i < results.size(); ++i) {
    // "list" matches no listed tool, so ok leaves out the schema check here; the exact comparison
    // on the next line settles the structure.
    Json r = ok(results[i], "list");
    EXPECT_EQ(r["structuredContent"], Json({{"items", Json::array()}}));
    std::string text = r["content"][0]["text"];
    // The text for an empty list is one piece of Markdown emphasis: it opens with an underscore
    // and closes with an underscore and a newline.
    EXPECT_EQ(text.front(), '_') << text;
    EXPECT_EQ(text.substr(text.size() - 2), "_\n") << text;
  }
}

TEST_F(Tools, CampaignStatusWithoutAnActiveCampaignIsNoError) {
  // Closes each campaign of the product directly in the store before the session starts. The call
  // without a ref then finds no active campaign, while the call by name must still find the closed
  // one.
  server.withStore([](nlohmann::json& s) {
    for (auto& c : s["products"][0]["campaigns"]) c["status"] = "closed";
  });
  auto results = session({{"campaign_status", Json::object()}, {"campaign_status", {{"ref", "Sprint 14 acceptance"}}}});
  Json none = ok(results[0], "campaign_status");
  EXPECT_EQ(none["structuredContent"],
            Json::parse(R"({"campaign": null, "message": "no testing campaign is active"})"));
  Json named = ok(results[1], "campaign_status");
  EXPECT_EQ(named["structuredContent"]["campaign"]["name"], "Sprint 14 acceptance");
}

// The get tools whose reference help promises short IDs find their item by one; the others
// do not promise them.
TEST_F(Tools, GetToolsTakeShortIDsWhereTheirHelpSaysSo) {
  // The full IDs are read from the same seed file that the server was loaded with, so the test
  // needs no IDs of its own and keeps working when the seed gets new ones.
  const Json seed = fake::FakeServer::loadSeed(fake::FakeServer::dataDir() + "/seed/demo.json")["products"][0];
  const std::map<std::string, std::string> ids{
      {"get_requirement", seed["requirements"][0]["id"]}, {"get_constraint", seed["constraints"][0]["id"]},
      {"get_capability", seed["capabilities"][0]["id"]},  {"get_defect", seed["defects"][0]["id"]},
      {"get_test_case", seed["test_cases"][0]["id"]},     {"get_document", seed["documents"][0]["id"]},
      {"document_revisions", seed["documents"][0]["id"]}, {"document_diff", seed["documents"][0]["id"]}};
  session({}, true);
  std::vector<std::pair<std::string, Json>> calls;
  std::vector<std::string> promising;
  for (const auto& t : listed) {
    const Json& props = t["inputSchema"]["properties"];
    // campaign_status takes a ref as well but has no entry in ids, so it is passed over before the
    // assertion below.
    if (!props.contains("ref") || t["name"] == "campaign_status") continue;
    // A new read tool with a ref stops the test here until it gets an entry in ids, so its help
    // cannot go unexamined.
    ASSERT_TRUE(ids.count(t["name"])) << t["name"];
    if (props["ref"]["description"].get<std::string>().find("short ID") == std::string::npos) continue;
    promising.push_back(t["name"]);
    // The short form is the first 8 characters: an ID written like kDemo would be sent as
    // b67edcf7. The tool must answer with the item whose full ID is in the table.
    calls.emplace_back(t["name"], Json{{"ref", ids.at(t["name"]).substr(0, 8)}});
  }
  EXPECT_THAT(promising, ElementsAre("get_capability", "get_defect", "get_test_case"));
  auto results = session(calls);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(ok(results[i], calls[i].first)["structuredContent"]["id"], ids.at(calls[i].first)) << calls[i].first;
  }
}

// The ref is present and is a string, so this refusal has its own message and not the "validating"
// one of the schema check. Spaces, tabs and newlines alone count as no reference.
TEST_F(Tools, ABlankReferenceIsRefusedBeforeAnyRequest) {
  std::vector<std::pair<std::string, Json>> calls;
  for (const char* tool : {"get_requirement", "get_constraint", "get_capability", "get_defect", "get_test_case",
                           "get_document", "document_revisions", "document_diff"}) {
    calls.emplace_back(tool, Json{{"ref", " \t\n"}});
  }
  auto results = session(calls);
  for (const auto& answer : results) EXPECT_EQ(errorText(answer), "\"ref\" is required");
  // The log covers the whole session, so the handshake and the tool listing must not contact the
  // server either.
  EXPECT_THAT(server.lines(), IsEmpty());
}

// Messages are compared in full. Each gives the place in the arguments, then the schema keyword
// that failed, then the detail: the number 1 as first component is reported at /components/0 under
// "type", while a missing or unknown property is reported at the root.
TEST_F(Tools, ArgumentsOutsideTheSchemaAreRefusedBeforeAnyRequest) {
  struct Case {
    std::string tool;
    Json args;
    std::string error;
  } cases[] = {
      {"get_requirement", Json::object(), "validating \"arguments\": root: required: missing properties: \"ref\""},
      {"get_requirement",
       {{"ref", 12}},
       "validating \"arguments\": /ref: type: 12 has type \"integer\", want \"string\""},
      {"list_requirements",
       {{"limit", "5"}},
       "validating \"arguments\": /limit: type: \"5\" has type \"string\", want \"integer\""},
      {"get_context",
       {{"verbose", true}},
       "validating \"arguments\": root: additionalProperties: unexpected property \"verbose\""},
      {"create_defect",
       {{"title", "x"}, {"components", {1}}},
       "validating \"arguments\": /components/0: type: 1 has type \"integer\", want \"string\""},
      {"set_archived",
       {{"ref", "DF-4"}, {"archived", "no"}},
       "validating \"arguments\": /archived: type: \"no\" has type \"string\", want \"boolean\""},
      // The unlink switch is not an argument.
      {"link_document",
       {{"document", "DOC-3"}, {"items", {"FR-1"}}, {"unlink", true}},
       "validating \"arguments\": root: additionalProperties: unexpected property \"unlink\""},
      {"update_document",
       {{"ref", "DOC-3"}, {"title", 5}},
       "validating \"arguments\": /title: type: 5 has type \"integer\", want one of \"string\", \"null\""},
  };
  std::vector<std::pair<std::string, Json>> calls;
  for (const auto& c : cases) calls.emplace_back(c.tool, c.args);
  auto results = session(calls);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(errorText(results[i]), cases[i].error) << cases[i].tool;
  EXPECT_THAT(server.lines(), IsEmpty());
}

TEST_F(Tools, NotFoundAndRoleRefusalsAreErrorResults) {
  auto results = session({{"get_requirement", {{"ref", "FR-99"}}}, {"get_document", {{"ref", "DOC-77"}}}});
  EXPECT_EQ(errorText(results[0]), "no requirement or task matches \"FR-99\"");
  EXPECT_THAT(errorText(results[1]), HasSubstr("\"DOC-77\""));

  // Takes effect with the next session, which is a new run of the command with this environment.
  box.inv.env["TREVOK_TOKEN"] = "demo-token-cara";  // a viewer
  // Drops the requests of the owner's session, so that the check at the end concerns only what the
  // viewer sent.
  server.clearLog();
  results = session({{"add_comment", {{"ref", "FR-1"}, {"body", "looks good"}}},
                     {"create_component", {{"name", "Billing"}}},
                     {"get_requirement", {{"ref", "FR-1"}}}});
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT(errorText(results[i]),
                EndsWith("HTTP 403) (not permitted for your Trevok role in this product; ask a product owner)"));
  }
  ok(results[2], "get_requirement");  // reads stay allowed
  // The server is what refuses the viewer, so the two writes may well have been sent. As both
  // create something, anything logged as a write has to be a POST.
  for (const auto& w : writes()) EXPECT_THAT(w, ::testing::StartsWith("POST")) << w;
}

// Every write tool once, in an order where each finds what it needs; each answer is held to
// its output schema, and the server's store shows the effect.
TEST_F(Tools, EveryWriteToolAnswersWithTheItemAsReadBack) {
  // Later calls build on earlier ones: Billing is created, renamed to Invoicing and then named by
  // the new capability, which is linked and unlinked in turn. The created document is expected to
  // become DOC-6, so another document created before it would break the two calls that use that
  // reference.
  std::vector<std::pair<std::string, Json>> calls{
      {"set_requirement_status", {{"ref", "FR-2"}, {"status", "In Progress"}}},
      {"create_backlog_item", {{"title", "Parse CAMT.054"}, {"parent", "FR-2"}, {"priority", 3}}},
      {"update_backlog_item", {{"ref", "FR-3"}, {"priority", 2}, {"parent", nullptr}}},
      {"create_defect", {{"title", "Import drops the last line"}, {"criticality", "high"}, {"requirement", "FR-2"}}},
      {"set_defect_status", {{"ref", "DF-1"}, {"status", "Fixed"}}},
      {"set_archived", {{"ref", "DF-4"}, {"archived", false}}},
      {"add_comment", {{"ref", "FR-1"}, {"body", "Decided: *integers* for cents."}}},
      {"create_component", {{"name", "Billing"}, {"description", "Invoices"}}},
      {"update_component", {{"ref", "Billing"}, {"name", "Invoicing"}, {"description", nullptr}}},
      {"create_capability", {{"name", "Send invoices"}, {"component", "Invoicing"}}},
      {"update_capability", {{"ref", "Send invoices"}, {"description", "By mail"}, {"component", nullptr}}},
      {"link_capability", {{"capability", "Send invoices"}, {"items", {"FR-1", "AC-1"}}}},
      {"unlink_capability", {{"capability", "Send invoices"}, {"items", {"AC-1"}}}},
      {"link_test_case", {{"test_case", "TestImport/camt053_sample"}, {"requirement", "FR-1"}}},
      {"unlink_test_case", {{"test_case", "TestImport/camt053_sample"}, {"requirement", "FR-1"}}},
      {"sync_test_cases", {{"test_identifiers", {"ledger/api.TestRefunds", "ledger/api.TestRefunds/partial"}}}},
      {"create_constraint", {{"title", "Amounts are integers"}, {"compliance", "met"}}},
      {"update_constraint", {{"ref", "AC-1"}, {"compliance", "violated"}, {"title", nullptr}}},
      {"create_document", {{"title", "Invoice schema"}, {"format", "json"}, {"body", "{\"type\": \"object\"}\n"}}},
      {"update_document", {{"ref", "DOC-3"}, {"state", "current"}, {"body", nullptr}}},
      {"link_document", {{"document", "DOC-6"}, {"items", {"FR-1", "AC-2"}}}},  // the new document
      {"unlink_document", {{"document", "DOC-6"}, {"items", {"FR-1", "AC-2"}}}},
      {"restore_document", {{"ref", "DOC-3"}, {"revision", 1}}},
  };
  ASSERT_EQ(calls.size(), writeTools().size());
  // One session per call, because calls in a shared session run concurrently and update_component
  // could arrive before Billing exists.
  auto results = inTurn(calls);
  std::map<std::string, Json> out;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].first, writeTools()[i].name);
    out[calls[i].first] = ok(results[i], calls[i].first);
  }
  // Both helpers look up answers by tool name, which works because each tool is called exactly
  // once.
  auto structured = [&](const std::string& tool) { return out[tool]["structuredContent"]; };
  auto text = [&](const std::string& tool) { return out[tool]["content"][0]["text"].get<std::string>(); };

  EXPECT_EQ(structured("set_requirement_status")["status"], "In Progress");
  EXPECT_EQ(structured("create_backlog_item")["parent"]["identifier"], "FR-2");
  EXPECT_EQ(structured("create_backlog_item")["priority"], 3);
  EXPECT_EQ(structured("update_backlog_item")["priority"], 2);
  EXPECT_EQ(structured("create_defect")["criticality"], "high");
  EXPECT_EQ(structured("set_defect_status")["status"], "Fixed");
  // set_archived answers with the page of the kind of item it changed.
  EXPECT_TRUE(structured("set_archived").contains("defect"));
  EXPECT_FALSE(structured("set_archived").contains("requirement"));
  EXPECT_THAT(text("set_archived"), ::testing::StartsWith("# Defect DF-4: "));
  EXPECT_EQ(structured("add_comment")["comment"]["body"], "Decided: *integers* for cents.");
  // A component is shown as the structure holding only it.
  EXPECT_EQ(structured("update_component")["name"], "Invoicing");
  EXPECT_EQ(structured("update_component")["description"], "Invoices");  // null: unchanged
  EXPECT_THAT(text("create_component"), HasSubstr("Billing"));
  EXPECT_THAT(text("create_component"), Not(HasSubstr("Ledger API")));
  EXPECT_EQ(structured("update_capability")["component"], "Invoicing");  // null: unchanged
  EXPECT_EQ(structured("link_capability")["requirements"].size(), 1u);
  EXPECT_EQ(structured("link_capability")["constraints"].size(), 1u);
  // Only AC-1 was unlinked. The emptied side must be an empty array, not null or a missing key.
  EXPECT_EQ(structured("unlink_capability")["constraints"], Json::array());
  // Two identifiers give one test case: the subtest TestRefunds/partial is folded into its parent
  // TestRefunds.
  EXPECT_EQ(text("sync_test_cases"),
            "1 test cases created, 0 already existed.\n- `ledger/api.TestRefunds` TestRefunds (api)\n");
  EXPECT_EQ(structured("sync_test_cases")["created"][0]["mode"], "automatic");
  EXPECT_EQ(structured("update_constraint")["compliance"], "violated");
  EXPECT_EQ(structured("create_document")["format"], "json");
  EXPECT_EQ(structured("update_document")["state"], "current");
  EXPECT_EQ(structured("link_document")["requirements"].size(), 1u);
  // unlink_document with link_document's input removes what it added.
  EXPECT_EQ(structured("unlink_document")["requirements"], Json::array());
  EXPECT_EQ(structured("unlink_document")["constraints"], Json::array());
  // Restoring adds a revision on top instead of going back: if update_document answered revision
  // 2, restoring revision 1 must answer revision 3.
  EXPECT_EQ(structured("restore_document")["revision"], structured("update_document")["revision"].get<int>() + 1);

  // Null and omitted change fields are not sent; the patches hold only what was set.
  auto w = writes();
  // Returns the first logged write that starts with the prefix, or an empty string when there is
  // none, which then fails the EndsWith below.
  auto sent = [&](const std::string& prefix) {
    for (const auto& l : w)
      if (l.rfind(prefix, 0) == 0) return l;
    return std::string();
  };
  // The call also passed a null description. The body must end up with the name alone, since
  // sending the null could clear the text.
  EXPECT_THAT(sent("PATCH /api/v1/products/" + std::string(kDemo) + "/components/"),
              EndsWith(" {\"name\":\"Invoicing\"}"));
  // The tool's compliance argument goes out under the server's name for it, compliance_state, and
  // the null title is left out.
  EXPECT_THAT(sent("PATCH /api/v1/products/" + std::string(kDemo) + "/constraints/"),
              EndsWith(" {\"compliance_state\":\"violated\"}"));
}

// A link call where some items are linked already links the rest and names those in its
// result and its text; the command for the same links shows the item as it is now, as
// before. Capability "Record transactions" holds FR-1 and AC-1, the first test case verifies
// FR-1 and AC-1, and DOC-4 is linked to FR-1.
TEST_F(Tools, LinkingItemsLinkedAlreadyLinksTheRestAndNamesThem) {
  const std::string tc = "TestJournal/balanced_entry_is_stored";
  struct Case {
    std::string tool;
    Json args;
    Json already;
    std::vector<std::string> show, link;  // the commands
    // Exactly one entry is expected to be added under this key. For link_capability that is SC-1
    // among the constraints, as AC-1 was there already and FR-3 counts as a requirement. The
    // leading space in " FR-1" must be gone from the names reported back.
    std::string newlyLinked;              // a key of the view that gains an entry
  } cases[] = {
      {"link_capability",
       {{"capability", "Record transactions"}, {"items", {" FR-1", "FR-3", "AC-1", "SC-1"}}},
       {"FR-1", "AC-1"},
       {"capability", "show", "Record transactions"},
       {"capability", "link", "Record transactions", "FR-1", "FR-3", "AC-1", "SC-1"},
       "constraints"},
      {"link_test_case",
       {{"test_case", tc}, {"requirement", "FR-1"}, {"constraints", {"AC-1", "AC-2"}}},
       {"FR-1", "AC-1"},
       {"test", "show", tc},
       {"test", "link", tc, "--req", "FR-1", "--constraint", "AC-1,AC-2"},
       "constraints"},
      {"link_document",
       {{"document", "DOC-4"}, {"items", {"FR-1", "AC-2", "TestImport/camt053_sample"}}},
       {"FR-1"},
       {"doc", "show", "DOC-4"},
       {"doc", "link", "DOC-4", "FR-1", "AC-2", "TestImport/camt053_sample"},
       "test_cases"},
  };
  // Takes the arguments by value, so the case's own command stays unchanged and can be run again
  // in another format.
  auto as = [](std::vector<std::string> args, const char* format) {
    args.insert(args.end(), {"-o", format});
    return args;
  };
  for (const auto& c : cases) {
    // Taken before the call, so that the growth is measured against the store and not against a
    // number written into the test.
    Json before = Json::parse(run(as(c.show, "json")).out);
    Json r = ok(inTurn({{c.tool, c.args}})[0], c.tool);
    Json shown = Json::parse(run(as(c.show, "json")).out);
    EXPECT_EQ(shown[c.newlyLinked].size(), before[c.newlyLinked].size() + 1) << c.tool;
    Json want = shown;
    // The tool's result is the command's view after the call plus this one key, with the names in
    // the order of the case.
    want["already_linked"] = c.already;
    EXPECT_EQ(r["structuredContent"], want) << c.tool;
    std::string names;
    // Joins the names as the text shows them, so FR-1 and AC-1 become "FR-1, AC-1".
    for (const auto& a : c.already) names += (names.empty() ? "" : ", ") + a.get<std::string>();
    EXPECT_EQ(r["content"][0]["text"], run(as(c.show, "md")).out + "\nAlready linked before this call: " + names + "\n")
        << c.tool;
    // Everything is linked now: the command succeeds and shows the item, no more.
    auto again = run(as(c.link, "json"));
    EXPECT_EQ(again.code, 0) << c.tool << again.err;
    // Equality with the plain view also shows that the command's JSON has no already_linked key.
    EXPECT_EQ(Json::parse(again.out), shown) << c.tool;
  }
}

TEST_F(Tools, SyncTestCasesDryRunWritesNothingAndARepeatCreatesNothing) {
  // TestB comes before TestA on purpose, and TestA/sub belongs to TestA: the expected text lists
  // two test cases, sorted by identifier.
  const Json ids = {"ledger/api.TestB", "ledger/api.TestA", "ledger/api.TestA/sub"};
  auto results = inTurn({{"sync_test_cases", {{"test_identifiers", ids}, {"dry_run", true}}}});
  EXPECT_EQ(ok(results[0], "sync_test_cases")["content"][0]["text"],
            "2 test cases would be created, 0 already existed.\n- `ledger/api.TestA` TestA (api)\n"
            "- `ledger/api.TestB` TestB (api)\n");
  EXPECT_THAT(writes(), IsEmpty());

  // The two syncs need separate sessions, as the second must find what the first created. That the
  // first still creates 2 confirms that the dry run stored nothing.
  results =
      inTurn({{"sync_test_cases", {{"test_identifiers", ids}}}, {"sync_test_cases", {{"test_identifiers", ids}}}});
  EXPECT_EQ(ok(results[0], "sync_test_cases")["structuredContent"]["created"].size(), 2u);
  EXPECT_EQ(ok(results[1], "sync_test_cases")["content"][0]["text"], "0 test cases created, 2 already existed.\n");
}

TEST_F(Tools, SetArchivedOnARequirementAnswersWithTheRequirementPage) {
  // FR-8 is archived in the demo product; bringing it back answers with its page.
  auto results = session({{"set_archived", {{"ref", "FR-8"}, {"archived", false}}}});
  Json r = ok(results[0], "set_archived");
  EXPECT_EQ(r["structuredContent"]["requirement"]["identifier"], "FR-8");
  // The answer holds the page of one kind only: here a requirement without a defect key, and the
  // other way round for DF-4 in the write test above.
  EXPECT_FALSE(r["structuredContent"].contains("defect"));
  EXPECT_THAT(r["content"][0]["text"].get<std::string>(), ::testing::StartsWith("# FR-8 "));
}

}  // namespace
}  // namespace trevok::mcp
