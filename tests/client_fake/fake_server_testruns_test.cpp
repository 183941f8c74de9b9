// The fake server's test runs and test case creation, as the README states them: outcomes
// by test identifier, results recorded per campaign and environment, defects for new
// failures, dry runs that change nothing, and the refusals.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "fake_server/fake_server.h"
#include "seed_builder.h"

namespace trevok::fake {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

json seed() {
  return trevok::testing::Seed()
      .user("tok", "u-ann", "ann")
      .user("tok-view", "u-vic", "vic")
      .product("p1", "One")
      .member("u-vic", "vic", "viewer")
      .status("st-new", "defect", "New", 1, trevok::testing::Seed::Default)
      .status("st-done", "defect", "Done", 2, trevok::testing::Seed::Closed)
      .environment("env-lin", "Linux")
      .pyramidLevel("pl-unit", "Unit")
      .testCase("tc-a", "A", "automatic", {{"test_identifier", "p.TestA"}})
      .testCase("tc-b", "B", "automatic", {{"test_identifier", "p.TestB"}})
      .testCase("tc-env", "Env", "automatic", {{"test_identifier", "p.TestEnv"}})
      .environments({"Linux"})
      .testCase("tc-out", "Out", "automatic", {{"test_identifier", "p.TestOut"}})
      .testCase("tc-man", "Manual", "manual", {{"test_identifier", "p.TestManual"}})
      .campaign("c-old", "Old", "closed")
      .campaign("c-beta", "Beta", "active", {{"test_case_ids", {"tc-a", "tc-b", "tc-env"}}})
      .defect("d-done", "DF-1", "Fixed long ago", {{"status_id", "st-done"}})
      .link("test_case", "tc-b");
}

class TestRuns : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }
  // The answer's data, or the error object.
  json post(const std::string& path, const json& body, int want = 200, const std::string& token = "tok") {
    httplib::Client c(server.url());
    auto r =
        c.Post("/api/v1/products/p1/" + path, {{"Authorization", "Bearer " + token}}, body.dump(), "application/json");
    EXPECT_EQ(r->status, want) << r->body;
    json answer = json::parse(r->body);
    return answer.contains("data") ? answer["data"] : answer["error"];
  }
  static json run(const json& results, json more = json::object()) {
    json body = {{"source", "go-test"}, {"results", results}};
    body.update(more);
    return body;
  }
  // test identifier: outcome, for each outcome of an answer.
  static std::vector<std::string> outcomes(const json& answer) {
    std::vector<std::string> out;
    for (const auto& r : answer["results"])
      out.push_back(r["test_identifier"].get<std::string>() + ": " + r["outcome"].get<std::string>());
    return out;
  }
  FakeServer server{seed(), {.now = "2026-03-01T10:00:00Z"}};
};

TEST_F(TestRuns, OutcomesByTestIdentifierAndResultsPerEnvironment) {
  json results = {{{"test_identifier", "p.TestA"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestB"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestB"}, {"status", "failed"}, {"output", "boom\n"}},
                  {{"test_identifier", "p.TestEnv"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestOut"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestManual"}, {"status", "passed"}}};
  json a = post("test-runs", run(results));
  EXPECT_THAT(outcomes(a), ElementsAre("p.TestA: updated", "p.TestB: updated", "p.TestEnv: environment_required",
                                       "p.TestOut: not_in_campaign", "p.TestManual: unknown_test_case"));
  EXPECT_EQ(a["recorded"], true);
  EXPECT_EQ(a["campaign"].dump(), R"({"id":"c-beta","name":"Beta"})");
  EXPECT_EQ(a["summary"].dump(),
            R"({"defects_created":1,"defects_reused":0,"environment_required":1,"not_in_campaign":1,)"
            R"("unchanged":0,"unknown_test_case":1,"updated":2})");
  // TestB was reported twice, once failed: one outcome, failed, with a new defect (its only
  // linked defect is closed).
  const json& b = a["results"][1];
  EXPECT_EQ(b["reported"], 2);
  EXPECT_EQ(b["status"], "failed");
  EXPECT_EQ(b["previous_status"], "pending");
  EXPECT_EQ(b["defect_identifier"], "DF-2");
  EXPECT_EQ(b["defect"], "created");
  json store = server.store()["products"][0];
  EXPECT_EQ(store["defects"][1]["title"], "Test fails: p.TestB");
  EXPECT_EQ(store["defects"][1]["description"], "boom\n");
  EXPECT_EQ(store["results"].size(), 2u);

  // Again in the same environment: unchanged, and the open defect is reused once TestB fails
  // after passing.
  a = post("test-runs", run(results));
  EXPECT_EQ(a["summary"]["unchanged"], 2);
  a = post("test-runs", run({{{"test_identifier", "p.TestB"}, {"status", "passed"}}}));
  EXPECT_EQ(a["results"][0]["previous_status"], "failed");
  a = post("test-runs", run({{{"test_identifier", "p.TestB"}, {"status", "failed"}}}));
  EXPECT_EQ(a["results"][0]["defect"], "reused");
  EXPECT_EQ(a["results"][0]["defect_identifier"], "DF-2");
  EXPECT_EQ(a["summary"]["defects_reused"], 1);

  // Another environment has results of its own; a new name becomes an environment.
  a = post("test-runs", run({{{"test_identifier", "p.TestA"}, {"status", "passed"}},
                             {{"test_identifier", "p.TestEnv"}, {"status", "passed"}}},
                            {{"environment", "macos"}}));
  EXPECT_THAT(outcomes(a), ElementsAre("p.TestA: updated", "p.TestEnv: updated"));
  EXPECT_EQ(a["environment"], "macos");
  EXPECT_EQ(server.store()["products"][0]["runtime_environments"].size(), 2u);
  a = post("test-runs", run({{{"test_identifier", "p.TestA"}, {"status", "passed"}}}, {{"environment", "LINUX"}}));
  EXPECT_EQ(a["environment"], "Linux");
  EXPECT_EQ(a["results"][0]["previous_status"], "pending");
}

TEST_F(TestRuns, DryRunsAndCampaigns) {
  json one = {{{"test_identifier", "p.TestA"}, {"status", "failed"}}};
  json a = post("test-runs", run(one, {{"dry_run", true}, {"environment", "windows"}}));
  EXPECT_EQ(a["recorded"], false);
  EXPECT_EQ(a["dry_run"], true);
  EXPECT_EQ(a["results"][0]["defect"], "would be created");
  json store = server.store()["products"][0];
  EXPECT_EQ(store["results"].size(), 0u);
  EXPECT_EQ(store["defects"].size(), 1u);
  EXPECT_EQ(store["runtime_environments"].size(), 1u);

  // A named campaign; a closed one is refused; without an active one nothing is recorded.
  a = post("test-runs", run(one, {{"campaign_id", "c-beta"}, {"dry_run", true}}));
  EXPECT_EQ(a["campaign"]["name"], "Beta");
  EXPECT_EQ(post("test-runs", run(one, {{"campaign_id", "c-old"}}), 409)["message"], "campaign Old is closed");
  EXPECT_EQ(post("test-runs", run(one, {{"campaign_id", "c-nope"}}), 404)["code"], "not_found");
  server.withStore([](json& st) { st["products"][0]["campaigns"][1]["status"] = "planned"; });
  a = post("test-runs", run(one));
  EXPECT_EQ(a["recorded"], false);
  EXPECT_TRUE(a["campaign"].is_null());
  EXPECT_THAT(outcomes(a), ElementsAre("p.TestA: no_campaign"));
  EXPECT_EQ(server.store()["products"][0]["results"].size(), 0u);
}

TEST_F(TestRuns, Refusals) {
  struct Case {
    json body;
    int status;
    std::string message;
  } cases[] = {
      {json::array(), 400, "the request body must be a JSON object"},
      {{{"results", json::array()}}, 400, "source is required"},
      {{{"source", "go"}}, 400, "results must be a list"},
      {run({{{"status", "passed"}}}), 400, "results[0].test_identifier is required"},
      {run({{{"test_identifier", "x"}, {"status", "done"}}}), 400,
       "results[0].status must be a result status, not done"},
      {run({{{"test_identifier", "x"}, {"status", "passed"}, {"duration_ms", 1.5}}}), 400,
       "results[0].duration_ms must be an integer"},
      {run({{{"test_identifier", "x"}, {"status", 3}}}), 400, "results[0].status must be a text"},
      {run(json::array(), {{"dry_run", "yes"}}), 400, "dry_run must be true or false"},
  };
  for (const auto& c : cases) EXPECT_EQ(post("test-runs", c.body, c.status)["message"], c.message) << c.body.dump();
  EXPECT_EQ(post("test-runs", run(json::array()), 403, "tok-view")["code"], "forbidden");
}

TEST_F(TestRuns, TestCaseCreation) {
  json t = post("test-cases",
                {{"title", " New "},
                 {"execution_mode", "automatic"},
                 {"test_identifier", "p.TestNew"},
                 {"pyramid_level_id", "pl-unit"}},
                201);
  EXPECT_EQ(t["title"], "New");
  EXPECT_EQ(t["pyramid_level_id"], "pl-unit");
  EXPECT_EQ(post("test-cases", {{"title", "T"}}, 201)["execution_mode"], "manual");
  EXPECT_EQ(post("test-cases", {{"title", "Again"}, {"test_identifier", "p.TestNew"}}, 409)["message"],
            "a test case with test identifier p.TestNew exists");
  EXPECT_EQ(post("test-cases", {{"title", " "}}, 400)["message"], "title is required");
  EXPECT_EQ(post("test-cases", {{"title", "T"}, {"execution_mode", "auto"}}, 400)["message"],
            "execution_mode must be manual or automatic, not auto");
  EXPECT_EQ(post("test-cases", {{"title", "T"}, {"capability_id", "cap-x"}}, 404)["message"],
            "capability cap-x not found");
}

// A change through another route or withStore, or one a run made itself, shows in the next
// run's answer.
TEST_F(TestRuns, RunsSeeWhatChangedSinceTheLastOne) {
  json results = {{{"test_identifier", "p.TestA"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestB"}, {"status", "failed"}},
                  {{"test_identifier", "p.TestOut"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestNew"}, {"status", "passed"}}};
  auto again = [&] { return outcomes(post("test-runs", run(results))); };
  EXPECT_THAT(again(), ElementsAre("p.TestA: updated", "p.TestB: updated", "p.TestOut: not_in_campaign",
                                   "p.TestNew: unknown_test_case"));
  EXPECT_THAT(again(), ElementsAre("p.TestA: unchanged", "p.TestB: unchanged", "p.TestOut: not_in_campaign",
                                   "p.TestNew: unknown_test_case"));
  post("test-cases", {{"title", "New"}, {"execution_mode", "automatic"}, {"test_identifier", "p.TestNew"}}, 201);
  EXPECT_EQ(again().back(), "p.TestNew: not_in_campaign");

  server.withStore([](json& st) {
    json& p = st["products"][0];
    p["test_cases"][0]["test_identifier"] = "p.TestRenamed";  // tc-a
    p["campaigns"][1]["test_case_ids"].push_back("tc-out");
    p["results"].erase(0);  // tc-a's
  });
  results.push_back({{"test_identifier", "p.TestRenamed"}, {"status", "passed"}});
  json a = post("test-runs", run(results));
  EXPECT_THAT(outcomes(a), ElementsAre("p.TestA: unknown_test_case", "p.TestB: unchanged", "p.TestOut: updated",
                                       "p.TestNew: not_in_campaign", "p.TestRenamed: updated"));
  EXPECT_EQ(a["results"][4]["previous_status"], "pending");

  // TestB's defect, made by the first run, is reused until it is archived.
  results = {{{"test_identifier", "p.TestB"}, {"status", "passed"}}};
  again();
  results[0]["status"] = "failed";
  EXPECT_EQ(post("test-runs", run(results))["results"][0]["defect"], "reused");
  results[0]["status"] = "passed";
  again();
  server.withStore([](json& st) { st["products"][0]["defects"][1]["archived"] = true; });
  results[0]["status"] = "failed";
  a = post("test-runs", run(results));
  EXPECT_EQ(a["results"][0]["defect"], "created");
  EXPECT_EQ(a["results"][0]["defect_identifier"], "DF-3");
}

// Test run bodies sent over a raw socket chunked in small pieces with pauses, sent whole, and
// sent with the fields after the results get the same answers and leave the same store.

// A run as our client writes it: the fields first, "results" last. Identifiers repeat, some
// need escapes, some are unknown; statuses and outputs come from `status`.
std::string runText(const std::string& fields, int n, const std::function<std::string(int)>& status) {
  const char* ids[] = {"p.TestA", "p.TestB", "p.TestEnv", "p.TestOut", "p.TestManual", "p.Test\\\"Q\\u00e9"};
  std::string out = "{\"source\":\"go-test\"" + fields + ",\"results\":[";
  for (int i = 0; i < n; ++i) {
    std::string id = i % 7 == 6 ? "p.Unknown" + std::to_string(i) : ids[i % 6];
    out += (i ? ",\n" : "") + std::string("{\"test_identifier\":\"") + id + "\",\"status\":\"" + status(i) +
           "\",\"output\":\"line " + std::to_string(i) +
           "\\n\\t[x]{y}, \\\"z\\\"\",\"duration_ms\":" + std::to_string(i) + "}";
  }
  return out + "]}";
}

// The same body with "results" first: the order another client may use.
std::string resultsFirst(const std::string& body) {
  auto at = body.find(",\"results\":[");
  return "{" + body.substr(at + 1, body.size() - at - 2) + "," + body.substr(1, at - 1) + "}";
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Everything the server sends until it closes the connection.
std::string readToEnd(int fd) {
  std::string in;
  char buf[65536];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return in;
}

const std::string kHead =
    "POST /api/v1/products/p1/test-runs HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok\r\n"
    "Content-Type: application/json\r\nConnection: close\r\n";

// POSTs a run with a chunked body in pieces of `piece` bytes, pausing after every few so
// that they arrive apart; the answer's status line and body.
std::pair<std::string, std::string> postChunked(int port, const std::string& body, size_t piece) {
  int fd = connectTo(port);
  sendAll(fd, kHead + "Transfer-Encoding: chunked\r\n\r\n");
  for (size_t at = 0, k = 0; at < body.size(); at += piece, ++k) {
    std::string part = body.substr(at, piece);
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    sendAll(fd, size + part + "\r\n");
    if (k % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sendAll(fd, "0\r\n\r\n");
  std::string answer = readToEnd(fd);
  auto headEnd = answer.find("\r\n\r\n");
  if (headEnd == std::string::npos) return {answer, ""};
  return {answer.substr(0, answer.find("\r\n")), answer.substr(headEnd + 4)};
}

TEST_F(TestRuns, ChunkedBodiesAnswerAsWholeOnes) {
  // Three servers from the same seed: the runs sent whole, chunked in small pieces, and
  // whole with the results first.
  FakeServer chunked{seed(), {.now = "2026-03-01T10:00:00Z"}}, late{seed(), {.now = "2026-03-01T10:00:00Z"}};
  chunked.start();
  late.start();
  auto passed = [](int) { return std::string("passed"); };
  // Run 1 records; run 2 leaves most unchanged (executed_at refreshed), fails TestA (a new
  // defect) and passes TestB; run 3 is a dry run in a new environment of a named campaign.
  std::string runs[] = {
      runText(",\"environment\":\"LINUX\",\"revision\":\"r1\",\"branch\":\"main\"", 400,
              [](int i) { return std::string(i % 12 == 1 ? "failed" : "passed"); }),
      runText(",\"environment\":\"linux\"", 400,
              [](int i) {
                return std::string(i % 6 == 0 && i > 300 ? "failed" : i % 5 == 0 ? "skipped" : "passed");
              }),
      runText(",\"campaign_id\":\"c-beta\",\"environment\":\"windows\",\"dry_run\":true", 50, passed),
  };
  for (const auto& body : runs) {
    httplib::Client c(server.url()), l(late.url());
    auto whole = c.Post("/api/v1/products/p1/test-runs", {{"Authorization", "Bearer tok"}}, body, "application/json");
    auto [status, answer] = postChunked(chunked.port(), body, 7);
    auto reordered = l.Post("/api/v1/products/p1/test-runs", {{"Authorization", "Bearer tok"}}, resultsFirst(body),
                            "application/json");
    ASSERT_EQ(whole->status, 200) << whole->body;
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer, whole->body);
    EXPECT_EQ(reordered->body, whole->body);
    EXPECT_EQ(chunked.requests().back().body, body);  // logged whole
  }
  // Run 2 again: nothing left to update.
  json a = json::parse(postChunked(chunked.port(), runs[1], 4096).second)["data"];
  EXPECT_EQ(a["summary"]["updated"], 0);
  EXPECT_EQ(a["summary"]["unchanged"], 3);
  EXPECT_EQ(a["summary"]["not_in_campaign"], 1);
  post("test-runs", json::parse(runs[1]));
  late.stop();  // the reordered runs were compared above; its store lacks this last run
  EXPECT_EQ(server.store(), chunked.store());
  json results = chunked.store()["products"][0]["results"];
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["status"], "failed");
  EXPECT_EQ(results[0]["environment_id"], "env-lin");
  EXPECT_EQ(chunked.store()["products"][0]["defects"].size(), 3u);
}

TEST_F(TestRuns, BodyCutOffMidwayChangesNothingAndIsNotLogged) {
  std::string body = runText("", 200, [](int) { return std::string("failed"); });
  json before = server.store();
  struct Case {
    const char* name;
    std::string head, sent;
  } cases[] = {
      {"length", "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n", body.substr(0, body.size() - 1)},
      {"chunked", "Transfer-Encoding: chunked\r\n\r\n",
       [&] {
         char size[20];
         std::snprintf(size, sizeof size, "%zx\r\n", body.size());
         return size + body + "\r\n";  // without the last chunk
       }()},
  };
  for (const auto& c : cases) {
    int fd = connectTo(server.port());
    sendAll(fd, kHead + c.head + c.sent);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::shutdown(fd, SHUT_WR);  // the client goes away
    readToEnd(fd);            // the server is done with the connection
    EXPECT_TRUE(server.requests().empty()) << c.name;
    EXPECT_EQ(server.store(), before) << c.name;
  }
  // The same body complete: recorded (TestB's defect).
  auto [status, answer] = postChunked(server.port(), body, 1000);
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_NE(server.store(), before);
}

TEST_F(TestRuns, ChecksOfChunkedBodiesFireInTheSameOrder) {
  auto bad = [](int i) { return std::string(i == 57 ? "done" : "passed"); };
  struct Case {
    std::string body;
    int status;
    std::string message;
  } cases[] = {
      {runText("", 100, bad), 400, "results[57].status must be a result status, not done"},
      // The fields' checks come first, the campaign's after the results'.
      {runText(",\"dry_run\":1", 100, bad), 400, "dry_run must be true or false"},
      {runText(",\"campaign_id\":\"c-nope\"", 100, bad), 400, "results[57].status must be a result status, not done"},
      {runText(",\"campaign_id\":\"c-old\"", 100, [](int) { return std::string("passed"); }), 409,
       "campaign Old is closed"},
      {runText(",\"environment\":7", 100, [](int) { return std::string("passed"); }), 400,
       "environment must be a text"},
      // A body that does not end as JSON is that, whatever came before.
      {runText("", 100, bad) + "x", 400, "the request body is not valid JSON"},
      {runText("", 100, bad).substr(0, 3000), 400, "the request body is not valid JSON"},
      {"{\"source\":\"go\",\"results\":[{\"test_identifier\":\"a\",\"status\":\"passed\"},7]}", 400,
       "results[1] must be an object"},
      {"{\"source\":\"go\",\"results\":{}}", 400, "results must be a list"},
      // A repeated key: the last counts, as in every other route's body.
      {"{\"source\":\"go\",\"results\":[],\"source\":\" \"}", 400, "source is required"},
      {"{\"source\":\"go\",\"results\":[1,]}", 400, "the request body is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto [status, answer] = postChunked(server.port(), c.body, 5);
    httplib::Client whole(server.url());
    auto r = whole.Post("/api/v1/products/p1/test-runs", {{"Authorization", "Bearer tok"}}, c.body, "application/json");
    EXPECT_EQ(status.substr(9, 3), std::to_string(c.status)) << c.body.substr(0, 200);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(answer, r->body);
    if (c.status != 200) {
      EXPECT_EQ(json::parse(answer)["error"]["message"], c.message) << c.body.substr(0, 200);
    }
  }
}

}  // namespace
}  // namespace trevok::fake
