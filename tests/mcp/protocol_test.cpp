// The protocol layer and the tool registration, driven in-process over string streams with
// small tool records made for the tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <streambuf>
#include <thread>

#include "mcp/server.h"
#include "mcp/session.h"
#include "ops/session.h"

namespace trevok::mcp {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// An empty times stands for both a missing key and an explicit null; the handlers decide what that
// means.
struct Echo {
  std::string text;
  std::optional<long long> times;
};

// Joins the schema that judges the arguments with the function that decodes them. The decoder runs
// on arguments that have passed the schema, so it can take "text" as present and a string.
Input<Echo> echoInput() {
  return {Json::parse(R"({"type": "object", "properties": {
             "text": {"type": "string", "description": "what to say"},
             "times": {"type": ["integer", "null"], "description": "how often"}},
           "required": ["text"], "additionalProperties": false})"),
          [](const Json& a) {
            Echo e{a.at("text").get<std::string>(), std::nullopt};
            // contains comes first because operator[] on a const Json must not be used with a
            // missing key.
            if (a.contains("times") && !a["times"].is_null()) {
              e.times = a["times"].get<long long>();
              // The schema subset has no keyword for a range, since CheckSchema refuses "minimum",
              // so the decoder checks it. The error reaches the client as the text of an error
              // result.
              if (*e.times < 0) throw Error("times must not be negative");
            }
            return e;
          }};
}

Json saidSchema() {
  return Json::parse(R"({"type": "object", "properties": {"said": {"type": "string"}},
                         "required": ["said"], "additionalProperties": false})");
}

// The decoded form for tools that take no arguments.
struct Nothing {};
Input<Nothing> nothing() {
  return {EmptyInputSchema(), [](const Json&) { return Nothing{}; }};
}

// Registers four tools on one server: echo answers normally, shout breaks its output schema,
// refuse fails with a chosen error and wait runs until it is cancelled. The tests feed the server
// input as text and look at the answers, the session count and the flags that wait sets.
class ToolServer : public ::testing::Test {
 protected:
  // The order of registration is the order in which tools/list must return the tools. The members
  // declared below are already initialized when this body runs.
  ToolServer() {
    addTool<Echo>(server, h, "echo", "Echo", "Says the text again.", readAnnotations("Echo"), echoInput(), saidSchema(),
                  [](const Ctx&, ops::Session&, const Echo& in) {
                    std::string said;
                    // Without times the text is said once; "ab" with times 2 gives "abab".
                    for (long long i = 0; i < in.times.value_or(1); ++i) said += in.text;
                    // The writer captures the text by value because it is returned to the caller
                    // and runs after said has gone out of scope.
                    return Answer{Json{{"said", said}}, [said](std::ostream& out) { out << "**" << said << "**\n"; }};
                  });
    writeTool<Echo>(server, h, "shout", "Shout", "Says it loudly.", Effect::Adds, echoInput(), saidSchema(),
                    [](const Ctx&, ops::Session&, const Echo& in) {
                      // Breaks its own output schema: a protocol error, not a tool error.
                      return Answer{Json{{"said", in.text}, {"volume", 11}}, nullptr};
                    });
    // The return type is written out because the handler only throws, and without a return
    // statement it would be deduced as void.
    writeTool<Echo>(server, h, "refuse", "Refuse", "Fails with the HTTP status in times.", Effect::Overwrites,
                    echoInput(), saidSchema(), [](const Ctx&, ops::Session&, const Echo& in) -> Answer {
                      // A number in times is used as the HTTP status of the failure, so a test
                      // picks the error through the arguments; without one the handler reports
                      // that nothing matches.
                      if (in.times) throw Error::api(APIError{static_cast<int>(*in.times), "", in.text});
                      throw Error::notFound("requirement or task", in.text);
                    });
    addTool<Nothing>(server, h, "wait", "Wait", "Waits until cancelled.", readAnnotations("Wait"), nothing(),
                     Json::object({{"type", "object"}}), [this](const Ctx& ctx, ops::Session&, const Nothing&) {
                       // Tells the interrupt test that the call is really running before it
                       // cancels.
                       started = true;
                       // sleepFor returns true when the whole time has passed. The 20 seconds are
                       // a bound: if a cancellation were lost, the call would end with "timed_out"
                       // and the test would fail instead of hanging.
                       if (ctx->sleepFor(std::chrono::seconds(20))) return Answer{Json{{"timed_out", true}}, nullptr};
                       sawCancel = true;
                       throw Error::cancelled();
                     });
  }

  // Counts the sessions opened, so that tests can show that refused calls open none. Atomic, like
  // the flags below, because calls run on threads other than the test's.
  std::atomic<int> sessions{0};
  std::atomic<bool> started{false}, sawCancel{false};
  Handlers h{[this] {
    ++sessions;
    // The session gets a null pointer as its first argument; the handlers in these tests leave
    // their session parameter unnamed and so never use it.
    return std::make_unique<ops::Session>(nullptr, "p1");
  }};
  // Declared last and therefore destroyed first, while the counters and flags that the tools refer
  // to still exist.
  Server server{Implementation{"trevok", "Trevok", "v9.9.9"}, "Use the tools."};
};

TEST(ProtocolVersion, NegotiatesTheClientsWhenKnownElseTheNewest) {
  // Unknown versions get the newest known one whether they are older, newer or empty: both
  // 2024-10-07 and 2099-01-01 are answered with 2025-11-25.
  struct Case {
    std::string asked, answered;
  } cases[] = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2025-11-25"}, {"2099-01-01", "2025-11-25"},
      {"", "2025-11-25"},
  };
  for (const auto& c : cases) {
    // A new server for each case, so that each negotiation is the first one it sees.
    Server server(Implementation{"trevok", "Trevok", "v1"}, "hi");
    auto list = serve(server, initialize(c.asked));
    ASSERT_EQ(list.size(), 1u) << c.asked;
    EXPECT_EQ(list[0]["result"]["protocolVersion"], c.answered) << c.asked;
  }
}

TEST_F(ToolServer, InitializeAnnouncesIdentityInstructionsAndOnlyTools) {
  auto list = serve(server, initialize());
  ASSERT_EQ(list.size(), 1u);  // the initialized notification gets no answer
  // Comparing the whole answer also catches a capability announced by accident, such as resources
  // or prompts.
  EXPECT_EQ(list[0], Json::parse(R"({"jsonrpc": "2.0", "id": 0, "result": {
      "protocolVersion": "2025-06-18", "capabilities": {"tools": {"listChanged": true}},
      "serverInfo": {"name": "trevok", "title": "Trevok", "version": "v9.9.9"},
      "instructions": "Use the tools."}})"));
}

TEST_F(ToolServer, MalformedTrafficGetsJSONRPCErrors) {
  // An error repeats the id of its request when a valid one could be read, as with 7 for the wrong
  // "jsonrpc". Otherwise the id is null: for broken JSON, for a batch, or for an id that is itself
  // an object or null.
  struct Case {
    std::string input;
    Json id;
    int code;
    std::string message;  // a prefix
  } cases[] = {
      {"{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"tools/list\"\n", Json(), kParseError, "parse error"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"x\":\"\xff\"}}\n", Json(), kParseError,
       "parse error"},
      {"[" + request(1, "ping").dump() + "]\n", Json(), kInvalidRequest, "invalid request: batches"},
      {"[]\n", Json(), kInvalidRequest, "invalid request: batches"},
      {"42\n", Json(), kInvalidRequest, "invalid request"},
      {R"({"jsonrpc": "1.0", "id": 7, "method": "ping"})"
       "\n",
       7, kInvalidRequest, "invalid request: jsonrpc"},
      {R"({"jsonrpc": "2.0", "id": {"a": 1}, "method": "ping"})"
       "\n",
       Json(), kInvalidRequest, "invalid request: id"},
      {R"({"jsonrpc": "2.0", "id": null, "method": "ping"})"
       "\n",
       Json(), kInvalidRequest, "invalid request: id"},
      {R"({"jsonrpc": "2.0", "id": 8, "method": 5})"
       "\n",
       8, kInvalidRequest, "invalid request: method"},
      {R"({"jsonrpc": "2.0", "id": 9})"
       "\n",
       9, kInvalidRequest, "invalid request: no method"},
      {line(request(10, "resources/list")), 10, kMethodNotFound, "method not found: \"resources/list\""},
      {line(request("s", "tools/list", Json::array({1}))), "s", kInvalidParams, "invalid params"},
      {line(request(11, "initialize", Json::object())), 11, kInvalidParams, "invalid params"},
      {line(request(12, "tools/call", Json::object())), 12, kInvalidParams, "invalid params"},
      {line(request(13, "tools/call", {{"name", 5}})), 13, kInvalidParams, "invalid params"},
      {line(call(14, "nosuch", Json::object())), 14, kInvalidParams, "unknown tool \"nosuch\""},
  };
  for (const auto& c : cases) {
    Server& s = server;
    // Each bad input stands between an initialize and a ping, so three answers show that it was
    // refused once and that reading went on. The answers are taken by position because several of
    // the errors have a null id.
    auto list = serve(s, initialize() + c.input + line(request(99, "ping")));
    ASSERT_EQ(list.size(), 3u) << c.input;
    const Json& err = list[1];
    EXPECT_EQ(err["id"], c.id) << c.input;
    EXPECT_EQ(err["error"]["code"], c.code) << c.input;
    EXPECT_THAT(err["error"]["message"].get<std::string>(), StartsWith(c.message)) << c.input;
    EXPECT_EQ(list[2]["result"], Json::object()) << "the server goes on reading after " << c.input;
  }
}

// Arrays nested in the id, the params or a tool's arguments: a message nested deeper than
// the limit is refused unread, also when it is far deeper, and reading goes on; one at the
// limit is read.
TEST_F(ToolServer, MessagesNestedTooDeepAreParseErrors) {
  // nested(2) is "[[]]".
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // With three objects around them, kMaxDepth - 3 arrays reach the limit exactly and are read; one
  // more array is refused.
  const size_t inMessage = 3;  // the message, params and arguments objects around the arrays
  struct Case {
    std::string input;
    bool refused;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":)" + nested(100000) + R"(,"method":"ping"})", true},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)" + nested(100000) + "}}", true},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":)" +
           nested(kMaxDepth - inMessage + 1) + "}}}",
       true},
      // Brackets inside strings are text.
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":")" +
           nested(kMaxDepth) + R"("}}})",
       false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":)" +
           nested(kMaxDepth - inMessage) + "}}}",
       false},
  };
  for (const auto& c : cases) {
    auto list = serve(server, initialize() + c.input + "\n" + line(request(99, "ping")));
    ASSERT_EQ(list.size(), 3u) << c.input.substr(0, 120);
    if (c.refused) {
      // The refusal has a null id even where the message holds the id 1, because such a message is
      // not read.
      const Json& refusal = answerTo(list, nullptr);
      EXPECT_EQ(refusal["error"]["code"], kParseError);
      EXPECT_EQ(refusal["error"]["message"],
                "parse error: nested deeper than " + std::to_string(kMaxDepth) + " levels");
    } else {
      // Arrays are the wrong type for "text", but that is reported in an error result, so the
      // answer has no "error" member. Here it only matters that the message was read.
      EXPECT_FALSE(answerTo(list, 1).contains("error")) << c.input.substr(0, 120);
    }
    EXPECT_EQ(answerTo(list, 99)["result"], Json::object()) << "the server goes on reading";
  }
}

TEST_F(ToolServer, NotificationsAndAnswersFromTheClientAreNeverAnswered) {
  // Covers a known and an unknown notification, a cancellation for a request that does not exist,
  // an answer to a question never asked, and blank lines. The last request ends in CR LF and must
  // still be read.
  std::string input = initialize() + line(notification("notifications/progress", {{"progress", 1}})) +
                      line(notification("no/such/notification")) +
                      line(notification("notifications/cancelled", {{"requestId", 77}})) +
                      R"({"jsonrpc": "2.0", "id": 5, "result": {}})"
                      "\n" +
                      "\n  \n" + request(1, "ping").dump() + "\r\n";
  auto list = serve(server, input);
  // The answers to initialize and to ping, and nothing else.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], Json::parse(R"({"jsonrpc": "2.0", "id": 1, "result": {}})"));
}

TEST_F(ToolServer, OnlyPingAndInitializeComeBeforeInitialize) {
  auto list = serve(server, line(request(1, "ping")) + line(request(2, "tools/list")) +
                                line(call(3, "echo", {{"text", "x"}})) + initialize() + line(request(4, "tools/list")));
  // Answers are looked up by id, so the test does not depend on the order in which they come out.
  EXPECT_EQ(answerTo(list, 1)["result"], Json::object());
  EXPECT_EQ(answerTo(list, 2)["error"]["code"], kInvalidRequest);
  EXPECT_EQ(answerTo(list, 2)["error"]["message"], "method \"tools/list\" is invalid before initialize");
  EXPECT_EQ(answerTo(list, 3)["error"]["code"], kInvalidRequest);
  // The early echo call was refused before it reached the session factory.
  EXPECT_EQ(sessions, 0);
  EXPECT_EQ(answerTo(list, 4)["result"]["tools"].size(), 4u);
}

TEST_F(ToolServer, ListsToolsInOrderWithSchemasAndAnnotations) {
  auto list = serve(server, initialize() + line(request(1, "tools/list")));
  const Json& tools = answerTo(list, 1)["result"]["tools"];
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_EQ(tools[0], Json::parse(R"({"name": "echo", "title": "Echo", "description": "Says the text again.",
      "inputSchema": {"type": "object", "properties": {
        "text": {"type": "string", "description": "what to say"},
        "times": {"type": ["integer", "null"], "description": "how often"}},
        "required": ["text"], "additionalProperties": false},
      "outputSchema": {"type": "object", "properties": {"said": {"type": "string"}},
        "required": ["said"], "additionalProperties": false},
      "annotations": {"title": "Echo", "readOnlyHint": true, "idempotentHint": true, "openWorldHint": true}})"));
  // Effect::Adds gives a tool that is neither destructive nor idempotent; Effect::Overwrites,
  // below, gives one that is both.
  EXPECT_EQ(tools[1]["annotations"], Json::parse(R"({"title": "Shout", "readOnlyHint": false,
      "destructiveHint": false, "idempotentHint": false, "openWorldHint": true})"));
  EXPECT_EQ(tools[2]["annotations"], Json::parse(R"({"title": "Refuse", "readOnlyHint": false,
      "destructiveHint": true, "idempotentHint": true, "openWorldHint": true})"));
  EXPECT_EQ(tools[3]["name"], "wait");
  // A tool without parameters still has an object schema, one that allows no properties.
  EXPECT_EQ(tools[3]["inputSchema"],
            Json::parse(R"({"type": "object", "properties": {}, "additionalProperties": false})"));
}

TEST_F(ToolServer, AnswersWithTheMarkdownAsTextAndTheResultAsStructuredContent) {
  auto list = serve(server, initialize() + line(call(1, "echo", {{"text", "ab"}, {"times", 2}})) +
                                line(call(2, "echo", {{"text", "c"}, {"times", nullptr}})) +
                                line(request(3, "tools/call", {{"name", "echo"}})));
  EXPECT_EQ(answerTo(list, 1)["result"], Json::parse(R"({"content": [{"type": "text", "text": "**abab**\n"}],
      "structuredContent": {"said": "abab"}})"));
  // A null in times counts as left out, so the text is said once.
  EXPECT_EQ(answerTo(list, 2)["result"]["structuredContent"]["said"], "c");
  // Arguments left out are an empty object, which the schema then judges.
  EXPECT_EQ(answerTo(list, 3)["result"]["content"][0]["text"],
            "validating \"arguments\": root: required: missing properties: \"text\"");
  // Two sessions for three calls: the third failed its validation before one was opened.
  EXPECT_EQ(sessions, 2);
}

TEST_F(ToolServer, ArgumentsAreValidatedAndDecodedBeforeAnySession) {
  struct Case {
    // Json builds an object from a list of pairs whose first elements are strings; an empty
    // argument list needs Json::object() because {} would give null.
    Json args;
    std::string text;
  } cases[] = {
      {Json::object(), "validating \"arguments\": root: required: missing properties: \"text\""},
      {{{"text", 5}}, "validating \"arguments\": /text: type: 5 has type \"integer\", want \"string\""},
      {{{"text", "a"}, {"times", 1.5}},
       "validating \"arguments\": /times: type: 1.5 has type \"number\", want one of \"integer\", \"null\""},
      {{{"text", "a"}, {"loud", true}},
       "validating \"arguments\": root: additionalProperties: unexpected property \"loud\""},
      {"text", "validating \"arguments\": root: type: \"text\" has type \"string\", want \"object\""},
      {{{"text", "a"}, {"times", -1}}, "times must not be negative"},  // the decoder refuses it
  };
  for (const auto& c : cases) {
    auto list = serve(server, initialize() + line(call(1, "echo", c.args)));
    // The whole result is compared, so an error result with additional members, such as
    // structuredContent, would fail.
    EXPECT_EQ(answerTo(list, 1)["result"],
              (Json{{"content", Json::array({{{"type", "text"}, {"text", c.text}}})}, {"isError", true}}))
        << c.args.dump();
  }
  // This includes the last case, where -1 passes the schema and only the decoder refuses it.
  EXPECT_EQ(sessions, 0);
}

TEST_F(ToolServer, HandlerErrorsBecomeErrorResultsWithTheAgentsHints) {
  // times becomes the status that the refuse tool fails with. 401 and 403 add a hint about what to
  // do, 500 does not, and null takes the path without a status.
  struct Case {
    Json times;
    std::string text;
  } cases[] = {
      {401,
       "bad token (HTTP 401) (the Trevok token is missing, invalid, expired or revoked: run `trevok login` "
       "or set TREVOK_TOKEN)"},
      {403, "bad token (HTTP 403) (not permitted for your Trevok role in this product; ask a product owner)"},
      {500, "bad token (HTTP 500)"},
      {nullptr, "no requirement or task matches \"bad token\""},
  };
  for (const auto& c : cases) {
    auto list = serve(server, initialize() + line(call(1, "refuse", {{"text", "bad token"}, {"times", c.times}})));
    const Json& r = answerTo(list, 1)["result"];
    EXPECT_EQ(r["isError"], true);
    EXPECT_EQ(r["content"][0]["text"], c.text);
    // The tool promised an output schema, but a failed call has no result that could follow it.
    EXPECT_FALSE(r.contains("structuredContent"));
  }
}

TEST_F(ToolServer, AResultOutsideTheOutputSchemaIsAProtocolError) {
  auto list = serve(server, initialize() + line(call(1, "shout", {{"text", "hey"}})));
  const Json& a = answerTo(list, 1);
  // The fault lies with the tool and not with the arguments, so the answer is a JSON-RPC error and
  // has no result with isError.
  EXPECT_FALSE(a.contains("result"));
  EXPECT_EQ(a["error"]["code"], kInternalError);
  EXPECT_EQ(a["error"]["message"],
            "validating tool output: root: additionalProperties: unexpected property \"volume\"");
}

TEST_F(ToolServer, CancelledNotificationStopsTheRunningCallAndDropsItsAnswer) {
  auto list =
      serve(server, initialize() + line(request("w", "tools/call", {{"name", "wait"}})) +
                        line(notification("notifications/cancelled", {{"requestId", "w"}, {"reason", "bored"}})) +
                        line(request(2, "ping")));
  EXPECT_TRUE(sawCancel);
  // The answers to initialize and ping; the cancelled call gets none.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["id"], 2);
}

TEST_F(ToolServer, ARequestIDInUseIsRefused) {
  // The waiting call keeps the id 1 in use when the second request arrives. The cancellation at
  // the end stops it, so the test does not have to wait out the 20 seconds.
  auto list = serve(server, initialize() + line(request(1, "tools/call", {{"name", "wait"}})) +
                                line(call(1, "echo", {{"text", "x"}})) +
                                line(notification("notifications/cancelled", {{"requestId", 1}})));
  // The answer to initialize and the refusal. The first call with this id was cancelled and stays
  // silent.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["error"]["code"], kInvalidRequest);
  EXPECT_THAT(list[1]["error"]["message"].get<std::string>(), HasSubstr("already in use"));
}

// As many calls as run at once, each waiting until all of them run: only concurrent calls
// finish in time. Their long answers must still come out whole, one per line.
TEST(ConcurrentCalls, RunTogetherAndAnswerOnSeparateLines) {
  constexpr int n = kMaxCallsAtOnce;
  // The handler uses these by reference, so they are declared before the server and outlive it.
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  Server server(Implementation{"trevok", "Trevok", "v1"}, "");
  Handlers h{[] { return std::make_unique<ops::Session>(nullptr, "p1"); }};
  addTool<Nothing>(server, h, "gather", "Gather", "", readAnnotations("Gather"), nothing(),
                   Json::object({{"type", "object"}}), [&](const Ctx&, ops::Session&, const Nothing&) {
                     std::unique_lock<std::mutex> lock(mu);
                     ++arrived;
                     cv.notify_all();
                     // Waiting releases the lock so that the next call can enter, and the last one
                     // to arrive wakes the others. If fewer than n calls ran together, the wait
                     // would end after 10 seconds with all set to false instead of blocking for
                     // good.
                     bool all = cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= n; });
                     std::string big(200000, 'x');
                     // The long text is sent twice in each answer, as structured content and as
                     // text, so writes that were not kept apart would be likely to mix.
                     return Answer{Json{{"all", all}, {"big", big}}, [big](std::ostream& out) { out << big; }};
                   });
  std::string input = initialize();
  // The ids start at 1 because initialize uses 0.
  for (int i = 1; i <= n; ++i) input += line(request(i, "tools/call", {{"name", "gather"}}));
  auto list = serve(server, input);
  // The n calls and the initialize.
  ASSERT_EQ(list.size(), n + 1u);
  for (int i = 1; i <= n; ++i) {
    const Json& r = answerTo(list, i)["result"];
    EXPECT_EQ(r["structuredContent"]["all"], true) << i;
    EXPECT_EQ(r["content"][0]["text"].get<std::string>().size(), 200000u);
  }
}

// Input given whole that tells when it has been read to its end: the reader asks for more
// only after it has handled every line before.
class WatchedInput : public std::streambuf {
 public:
  explicit WatchedInput(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }
  // Returns at once if the end has already been reached, since the flag stays set. There is no
  // time limit.
  void waitForEnd() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return ended_; });
  }

 protected:
  // Called when the text set up by the constructor is used up, as the only way to get more, so the
  // flag cannot be set while characters are left.
  int_type underflow() override {
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
    cv_.notify_all();
    return traits_type::eof();
  }

 private:
  std::string text_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;
};

// The number of threads of this process.
size_t threadCount() {
  // On Linux this directory has one entry per thread, and the iterator skips "." and "..".
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// More calls than run at once, each held until the test lets them go, which it does once
// every call has been read and the first ones run: no more than the limit ever run
// together, the others wait their turn without a thread of their own, and every call is
// answered.
TEST(ConcurrentCalls, NoMoreThanTheLimitRunAtOnceAndTheRestWait) {
  // Three calls more than the limit, so some have to wait.
  constexpr size_t n = kMaxCallsAtOnce + 3;
  std::mutex mu;
  std::condition_variable cv;
  // Read and written only under mu. most keeps the highest number that ran together.
  size_t running = 0, most = 0;
  bool go = false;
  Server server(Implementation{"trevok", "Trevok", "v1"}, "");
  Handlers h{[] { return std::make_unique<ops::Session>(nullptr, "p1"); }};
  addTool<Nothing>(server, h, "hold", "Hold", "", readAnnotations("Hold"), nothing(),
                   Json::object({{"type", "object"}}), [&](const Ctx&, ops::Session&, const Nothing&) {
                     std::unique_lock<std::mutex> lock(mu);
                     most = std::max(most, ++running);
                     cv.notify_all();
                     // The wait gives up the lock, so other calls can enter and be counted. go
                     // stays true once set, so the calls that start later pass straight through.
                     cv.wait(lock, [&] { return go; });
                     --running;
                     return Answer{Json::object(), nullptr};
                   });
  std::string text = initialize();
  for (size_t i = 1; i <= n; ++i) text += line(request(i, "tools/call", {{"name", "hold"}}));
  WatchedInput input(text);
  std::istream in(&input);
  std::ostringstream out;
  // Counted before the runner starts, so that the later difference is due to the run.
  const size_t threads = threadCount();
  // The run needs a thread of its own, because it does not finish while the calls are held and
  // this thread is the one that releases them.
  std::thread runner([&] { EXPECT_EQ(server.run(Context::background(), in, out), RunEnd::Eof); });
  // Once the end is reached all calls have been read, so a thread made for a waiting call would be
  // part of the count below.
  input.waitForEnd();
  {
    std::unique_lock<std::mutex> lock(mu);
    // Makes sure that the limit is actually reached before the calls are let go.
    cv.wait(lock, [&] { return running >= kMaxCallsAtOnce; });
    // The runner, the server's reader and the threads that run calls.
    EXPECT_LE(threadCount(), threads + 2 + kMaxCallsAtOnce);
    go = true;
    cv.notify_all();
  }
  runner.join();
  // Equality checks both sides: no more than the limit ran together, and the limit was used in
  // full.
  EXPECT_EQ(most, kMaxCallsAtOnce);
  // The output is read only after the join, when the server no longer writes to it.
  auto list = answers(out.str());
  for (size_t i = 1; i <= n; ++i) EXPECT_EQ(answerTo(list, i)["result"]["structuredContent"], Json::object()) << i;
}

// Input that blocks like a terminal or pipe with nothing to read, until closed.
class BlockingInput : public std::streambuf {
 public:
  // May be called while another thread reads: it adds to data_, and underflow takes the text from
  // there under the same lock.
  void push(const std::string& s) {
    std::lock_guard<std::mutex> lock(mu_);
    data_ += s;
    cv_.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 protected:
  int_type underflow() override {
    std::unique_lock<std::mutex> lock(mu_);
    // Text still left when the input is closed is handed out first; the end is reported only once
    // data_ is empty.
    cv_.wait(lock, [&] { return !data_.empty() || closed_; });
    if (data_.empty()) return traits_type::eof();
    // The reader works without the lock on current_, so a later push that reallocates data_ cannot
    // move the characters being read.
    current_.swap(data_);
    // After the swap data_ holds the previous text, which has already been read and would
    // otherwise be delivered again.
    data_.clear();
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    // Returns the first character without consuming it, as underflow has to. to_int_type keeps a
    // 0xFF byte from looking like the end of input.
    return traits_type::to_int_type(current_[0]);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string data_, current_;
  bool closed_ = false;
};

TEST_F(ToolServer, AnInterruptEndsTheRunAndCancelsRunningCalls) {
  // Outlives the test: the reader left blocked in it wakes only when it is closed.
  static BlockingInput input;
  std::istream in(&input);
  std::ostringstream out;
  auto ctx = Context::background();
  input.push(initialize() + line(request(1, "tools/call", {{"name", "wait"}})));
  // Starts with the value that the test does not expect, so that Cancelled can only come from the
  // run.
  RunEnd end = RunEnd::Eof;
  std::thread runner([&] { end = server.run(ctx, in, out); });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Cancelling before the handler has started could end the run without the call, and sawCancel
  // would stay false.
  ctx->cancel();
  runner.join();
  // Wakes a reader that is still blocked in underflow; the join above must succeed without this.
  input.close();
  EXPECT_EQ(end, RunEnd::Cancelled);
  EXPECT_TRUE(sawCancel);
  auto list = answers(out.str());
  // Only the answer to initialize is certain; whether the interrupted call still gets one is left
  // open.
  ASSERT_GE(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], 0);
}

TEST_F(ToolServer, AnOversizedLineIsRefusedAndReadingGoesOn) {
  // The padding alone is kMaxLine characters long, so the line is over the limit by the length of
  // the message around it.
  std::string big = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"pad\":\"" +
                    std::string(kMaxLine, 'a') + "\"}}\n";
  auto list = serve(server, initialize() + big + line(request(2, "ping")));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["error"]["code"], kParseError);
  // The line holds the id 1, but it is refused for its length and the id is not taken from it.
  EXPECT_EQ(list[1]["id"], nullptr);
  EXPECT_EQ(list[2]["id"], 2);
}

TEST(Registration, RefusesSchemasOutsideTheSubsetAndDuplicateNames) {
  Server server(Implementation{"trevok", "Trevok", "v1"}, "");
  Handlers h{[] { return std::make_unique<ops::Session>(nullptr, "p1"); }};
  auto handler = [](const Ctx&, ops::Session&, const Nothing&) { return Answer{Json::object(), nullptr}; };
  // The unsupported keyword sits on a nested property, and the error must give the path to it
  // along with the tool's name.
  Input<Nothing> ranged{Json::parse(R"({"type": "object", "properties": {"n": {"type": "integer", "minimum": 1}}})"),
                        [](const Json&) { return Nothing{}; }};
  try {
    addTool<Nothing>(server, h, "t", "T", "", readAnnotations("T"), ranged, Json(), handler);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "tool \"t\": schema at root/properties/n uses the unsupported keyword \"minimum\"");
  }
  // This schema is within the supported subset, but the arguments of a tool have to be an object.
  Input<Nothing> notObject{Json::parse(R"({"type": "string"})"), [](const Json&) { return Nothing{}; }};
  EXPECT_THROW(addTool<Nothing>(server, h, "s", "S", "", readAnnotations("S"), notObject, Json(), handler), Error);
  // An empty Json is accepted as the output schema.
  addTool<Nothing>(server, h, "u", "U", "", readAnnotations("U"), nothing(), Json(), handler);
  EXPECT_THROW(addTool<Nothing>(server, h, "u", "U", "", readAnnotations("U"), nothing(), Json(), handler), Error);
  // Only "u" is there: the refused registrations left nothing behind, and the duplicate did not
  // add a second entry.
  EXPECT_EQ(server.tools().size(), 1u);
}

TEST(ItemsWrapper, IsAnObjectWithAListAlsoWhenEmpty) {
  // An empty vector has to become [] and not null, which the schema below refuses.
  EXPECT_EQ(Items(std::vector<std::string>{}), Json::parse(R"({"items": []})"));
  EXPECT_EQ(Items(std::vector<std::string>{"a", "b"}), Json::parse(R"({"items": ["a", "b"]})"));
  Json schema = ItemsSchema(Json{{"type", "string"}});
  EXPECT_FALSE(Validate(schema, Items(std::vector<std::string>{})));
  EXPECT_TRUE(Validate(schema, Json{{"items", nullptr}}));
}

}  // namespace
}  // namespace trevok::mcp
