// The backlog rules of the fake server that other suites build on, against the demo seed:
// identifiers in single-item paths, filters, the next identifier of a category, the archive
// and role rules, and the children modes of a deletion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "fake_server/fake_server.h"

namespace trevok::fake {
namespace {

using json = nlohmann::ordered_json;  // answers keep their key order
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The product in the demo seed under which call() places its paths. It has to match the seed file,
// or the requests would end in 404.
const std::string kProduct = "b67edcf7-9e80-5767-a521-8719939b0891";

// Each test starts its own server from a freshly loaded seed, so deletions and new items in one
// test do not shift the identifiers expected in another. The server's clock is fixed through now,
// which lets tests compare time stamps exactly.
class Backlog : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.start();
    client_ = std::make_unique<httplib::Client>(server_.url());
    client_->set_keep_alive(true);
    // Turns off Nagle's algorithm, which could otherwise hold back small writes on the kept-alive
    // connection and slow down tests with many requests.
    client_->set_tcp_nodelay(true);
  }

  // The status and the parsed body of one request; token "ann" is the product's owner.
  std::pair<int, json> call(const std::string& method, const std::string& path, const json& body = nullptr,
                            const std::string& user = "ann") {
    httplib::Headers h{{"Authorization", "Bearer demo-token-" + user}};
    std::string full = "/api/v1/products/" + kProduct + path;
    // Any method other than GET, DELETE and POST goes out as PATCH. GET and DELETE ignore body, so
    // callers pass nullptr just to reach the user argument.
    httplib::Result res = method == "GET"      ? client_->Get(full, h)
                          : method == "DELETE" ? client_->Delete(full, h)
                          : method == "POST"   ? client_->Post(full, h, body.dump(), "application/json")
                                               : client_->Patch(full, h, body.dump(), "application/json");
    if (!res) ADD_FAILURE() << method << " " << path << ": no answer";
    // Status 0 matches no expected status, so the caller's checks fail without touching a missing
    // answer.
    if (!res) return {0, nullptr};
    // A 204 has no body, and parsing an empty string would throw, so it becomes a null value.
    return {res->status, res->body.empty() ? json() : json::parse(res->body)};
  }

  json data(const std::string& path) {
    auto [status, body] = call("GET", path);
    EXPECT_EQ(status, 200) << path << ": " << body.dump();
    return body["data"];
  }

  // Keeps the order of the server's list, so the ElementsAre checks on it also pin the sorting.
  std::vector<std::string> identifiers(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& item : data(path)) out.push_back(item["identifier"]);
    return out;
  }

  FakeServer server_{FakeServer::loadSeed(FakeServer::dataDir() + "/seed/demo.json"), {.now = "2025-03-06T12:00:00Z"}};
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(Backlog, SingleItemPathsTakeIdentifiersOrIDs) {
  // The server assigns the ID, so it is looked up through the identifier and then used as the
  // second way to address the same item.
  std::string fr3 = data("/requirements/FR-3")["id"];
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {"/requirements/fr-3", 200},
      {"/requirements/" + fr3, 200},
      {"/requirements/" + fr3.substr(0, 8), 404},  // short IDs are the client's business
      {"/requirements/FR-99", 404},
      {"/requirements/FR-3/children", 200},
      {"/constraints/ac-1", 200},
      {"/constraints/AC-9/test-cases", 404},
      {"/defects/DF-4", 200},
      {"/defects/DF-9/links", 404},
  };
  for (const auto& k : cases) {
    auto [status, body] = call("GET", k.path);
    EXPECT_EQ(status, k.status) << k.path;
    if (k.status == 404) {
      EXPECT_EQ(body["error"]["code"], "not_found") << k.path;
    }
  }
  // call() always inserts kProduct, so these requests go through the client directly. An unknown
  // product gives 404 for lists too, not an empty list.
  for (std::string path : {"/requirements", "/defects", "/statuses", "/comments", "/requirements/FR-3"}) {
    httplib::Headers h{{"Authorization", "Bearer demo-token-ann"}};
    auto res = client_->Get("/api/v1/products/no-such-product" + path, h);
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(json::parse(res->body)["error"]["code"], "not_found");
  }
}

TEST_F(Backlog, ListFilters) {
  json statuses = data("/statuses?entity_type=requirement");
  auto statusID = [&](const std::string& name) {
    for (const auto& s : statuses)
      if (s["name"] == name) return s["id"].get<std::string>();
    return std::string();
  };
  std::string nfr = "";
  for (const auto& c : data("/categories?entity_type=requirement"))
    if (c["prefix"] == "NFR") nfr = c["id"];
  std::string sprint15 = data("/sprints")[1]["id"];

  EXPECT_THAT(identifiers("/requirements?kind=task"), ElementsAre("DT-1", "DT-2", "DT-3", "DT-4", "MT-1"));
  EXPECT_THAT(identifiers("/requirements?category_id=" + nfr), ElementsAre("NFR-1", "NFR-2"));
  // Filters given together must all hold: of the five tasks listed above, two are both in progress
  // and in this sprint.
  EXPECT_THAT(identifiers("/requirements?kind=task&status_id=" + statusID("In Progress") + "&sprint_id=" + sprint15),
              ElementsAre("DT-1", "DT-3"));
  EXPECT_THAT(identifiers("/requirements?status_id=" + statusID("Done")), ElementsAre("FR-1", "FR-2", "DT-4"));
  // Archived items are left out by default. With include, FR-8 appears at its usual place among
  // the requirements, before DT-4, and not at the end.
  EXPECT_THAT(identifiers("/requirements?status_id=" + statusID("Done") + "&archived=include"),
              ElementsAre("FR-1", "FR-2", "FR-8", "DT-4"));
  EXPECT_THAT(identifiers("/requirements?archived=only"), ElementsAre("FR-8"));
  EXPECT_THAT(identifiers("/defects"), ElementsAre("DF-1", "DF-2", "DF-3", "DF-5"));
  EXPECT_THAT(identifiers("/defects?archived=only"), ElementsAre("DF-4"));
  // An unknown filter value is an error and is not silently ignored, which would return a
  // misleading list.
  EXPECT_EQ(call("GET", "/requirements?archived=all").first, 400);
}

TEST_F(Backlog, CreationsGetTheNextIdentifierOfTheirCategory) {
  auto [status, body] = call("POST", "/requirements", {{"kind", "requirement"}, {"title", "Export to DATEV"}});
  ASSERT_EQ(status, 201) << body.dump();
  json created = body["data"];
  EXPECT_EQ(created["identifier"], "FR-9");  // FR-8 is archived but still counts
  EXPECT_EQ(created["created_at"], "2025-03-06T12:00:00Z");
  // Collects the keys in the order in which they were sent. This works because json is
  // ordered_json here; plain nlohmann::json would hand them back sorted.
  std::vector<std::string> keys;
  for (auto it = created.begin(); it != created.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(
      keys,
      ElementsAreArray(
          {"id",       "identifier",  "sequence_number",    "product_id", "kind",         "parent_id",  "category_id",
           "title",    "description", "definition_of_done", "status_id",  "milestone_id", "sprint_id",  "estimation",
           "priority", "is_coarse",   "is_active",          "archived",   "archived_at",  "created_at", "updated_at"}));
  EXPECT_EQ(data("/requirements/FR-9")["id"], created["id"]);

  auto [taskStatus, task] =
      call("POST", "/requirements", {{"kind", "task"}, {"title", "Task"}, {"parent_id", created["id"]}});
  ASSERT_EQ(taskStatus, 201);
  EXPECT_EQ(task["data"]["identifier"], "DT-5");  // the default task category
  // The seed's highest defect is DF-5, which makes this one DF-6. The next line creates another
  // defect to check the default criticality.
  EXPECT_EQ(call("POST", "/defects", {{"title", "Crash"}}).second["data"]["identifier"], "DF-6");
  EXPECT_EQ(call("POST", "/defects", {{"title", "Crash"}}).second["data"]["criticality"], "medium");

  // Bodies that must be refused, among them a title of blanks, an unknown kind, capabilities on a
  // task and a priority given as a word. "High" shows that criticality is compared with its letter
  // case.
  struct Bad {
    json body;
    std::string path;
  } bad[] = {
      {{{"kind", "task"}, {"title", "  "}}, "/requirements"},
      {{{"kind", "story"}, {"title", "x"}}, "/requirements"},
      {{{"kind", "task"}, {"title", "x"}, {"capability_ids", {data("/capabilities")[0]["id"]}}}, "/requirements"},
      {{{"title", "x"}, {"priority", "high"}}, "/requirements"},
      {{{"title", "x"}, {"criticality", "High"}}, "/defects"},
      {{{"title", "x"}, {"compliance_state", "Met"}}, "/constraints"},
  };
  for (const auto& b : bad) {
    auto [s, e] = call("POST", b.path, b.body);
    EXPECT_EQ(s, 400) << b.body.dump();
    EXPECT_EQ(e["error"]["code"], "invalid_request");
  }
}

TEST_F(Backlog, ArchivingNeedsClosedItemsAndTheOwnerRole) {
  EXPECT_EQ(call("PATCH", "/requirements/FR-3", {{"archived", true}}).first, 409);  // in progress
  // The same change succeeds for ann two lines further down, so this 403 is due to ben's role and
  // not to the state of the item. An item that is still open gives 409 instead.
  EXPECT_EQ(call("PATCH", "/requirements/FR-2", {{"archived", true}}, "ben").first, 403);
  EXPECT_EQ(call("PATCH", "/requirements/FR-2", {{"priority", 4}}, "cara").first, 403);  // viewer
  auto [status, body] = call("PATCH", "/requirements/FR-2", {{"archived", true}});
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body["data"]["archived_at"], "2025-03-06T12:00:00Z");
  EXPECT_TRUE(data("/requirements/DT-4")["archived"]);  // the done task below it goes too
  EXPECT_EQ(call("PATCH", "/defects/DF-1", {{"archived", true}}).first, 409);
  EXPECT_EQ(call("PATCH", "/defects/DF-5", {{"archived", true}}).first, 200);
}

TEST_F(Backlog, PatchChangesOnlyTheGivenKeys) {
  json before = data("/requirements/DT-1");
  // An empty string clears the parent, while a key that is left out keeps its value, as the loop
  // below checks against the copy taken before.
  auto [status, body] = call("PATCH", "/requirements/DT-1", {{"parent_id", ""}});
  ASSERT_EQ(status, 200);
  json after = body["data"];
  EXPECT_EQ(after["parent_id"], "");
  for (const char* key : {"status_id", "priority", "is_active", "sprint_id", "title"})
    EXPECT_EQ(after[key], before[key]);
  // DT-2 sits below FR-3, so making it the parent of FR-3 would close a loop. The body may name
  // the parent by identifier.
  EXPECT_EQ(call("PATCH", "/requirements/FR-3", {{"parent_id", "DT-2"}}).first, 400);  // below itself
  // The status exists but belongs to defects, so a requirement cannot take it.
  EXPECT_EQ(call("PATCH", "/requirements/FR-3", {{"status_id", data("/statuses?entity_type=defect")[0]["id"]}}).first,
            400);

  auto [cs, constraint] =
      call("PATCH", "/constraints/AC-2", {{"category_id", data("/constraints/SC-1")["category_id"]}});
  ASSERT_EQ(cs, 200);
  EXPECT_EQ(constraint["data"]["identifier"], "SC-2");  // the identifier follows the category
}

TEST_F(Backlog, DeleteKeepsOrDeletesChildren) {
  // The mode is compared with its letter case. This call and the next must change nothing, since
  // the third one still has to find FR-3 and its children.
  EXPECT_EQ(call("DELETE", "/requirements/FR-3?children=Keep").first, 400);
  EXPECT_EQ(call("DELETE", "/requirements/FR-3", nullptr, "ben").first, 403);
  EXPECT_EQ(call("DELETE", "/requirements/FR-3?children=keep").first, 204);
  EXPECT_EQ(data("/requirements/DT-1")["parent_id"], "");  // moved to FR-3's parent: the top
  EXPECT_EQ(call("GET", "/requirements/FR-3").first, 404);

  // With delete the children go too: DT-3, a task below FR-6, is gone afterwards.
  EXPECT_EQ(call("DELETE", "/requirements/FR-6?children=delete").first, 204);
  EXPECT_EQ(call("GET", "/requirements/DT-3").first, 404);

  // The number of a deleted item is not given again.
  json maintenance = data("/requirements/MT-1")["category_id"];
  EXPECT_EQ(call("DELETE", "/requirements/MT-1").first, 204);
  auto [status, task] = call("POST", "/requirements", {{"kind", "task"}, {"title", "t"}, {"category_id", maintenance}});
  EXPECT_EQ(task["data"]["identifier"], "MT-2");
  // Links to deleted items stay, as on the real server: the client labels them "(deleted)".
  EXPECT_EQ(data("/defects/DF-3/links").size(), 2u);
}

TEST_F(Backlog, LinksAndComments) {
  std::string fr1 = data("/requirements/FR-1")["id"];
  auto [s1, link] = call("POST", "/defects/DF-3/links", {{"target_type", "requirement"}, {"target_id", fr1}});
  ASSERT_EQ(s1, 201);
  // The same type and target a second time is a conflict, not a second link.
  EXPECT_EQ(call("POST", "/defects/DF-3/links", {{"target_type", "requirement"}, {"target_id", fr1}}).first, 409);
  EXPECT_EQ(call("POST", "/defects/DF-3/links", {{"target_type", "document"}, {"target_id", fr1}}).first, 400);
  EXPECT_EQ(call("DELETE", "/defects/DF-3/links/" + link["data"]["id"].get<std::string>()).first, 204);
  // Back to the two links that the seed gives DF-3, so the refused requests left nothing behind.
  EXPECT_EQ(data("/defects/DF-3/links").size(), 2u);

  std::string dt1 = data("/requirements/DT-1")["id"];
  // DT-1 is a task, so looking for its ID among the requirements finds no owner. The type must
  // match the kind of the item.
  EXPECT_EQ(call("POST", "/comments", {{"owner_type", "requirement"}, {"owner_id", dt1}, {"body", "x"}}).first, 404);
  EXPECT_EQ(call("POST", "/comments", {{"owner_type", "task"}, {"owner_id", dt1}, {"body", " \n"}}).first, 400);
  auto [s2, comment] =
      call("POST", "/comments", {{"owner_type", "task"}, {"owner_id", dt1}, {"body", "  done"}}, "ben");
  ASSERT_EQ(s2, 201);
  // Blanks count when deciding whether a comment is empty, but the text is stored as sent, with
  // its leading spaces.
  EXPECT_EQ(comment["data"]["body"], "  done");
  json comments = data("/comments?owner_id=" + dt1 + "&owner_type=task");
  ASSERT_EQ(comments.size(), 2u);
  // The new comment comes after the one from the seed. Its author is taken from the token, as the
  // request names no user.
  EXPECT_EQ(comments[1]["user_id"], server_.store()["users"][1]["user"]["id"].get<std::string>());  // ben
}

}  // namespace
}  // namespace trevok::fake
