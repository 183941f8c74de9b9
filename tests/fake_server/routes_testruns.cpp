// Test runs: the automated results of one run, matched to automatic test cases by test
// identifier and recorded in a testing campaign (the README's "Test runs" has the rules).
//
// Stored relations: a campaign's `test_case_ids` (its scope; absent: every test case),
// a test case's `environments` (a test case that names any needs the run's environment).
// Results are the product's `results` list, keyed by campaign, test case and environment.
//
// The body is read whole and the lookups over the store are built for each run, so that a
// run of many results costs time in proportion to its size and the store's, no more.
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

const std::set<std::string> kStatuses = {"passed", "failed", "skipped", "blocked", "retest", "pending"};

// A stored list, or an empty one when it is missing or not a list; unlike Store::items it
// never adds the key.
const json& listIn(const json& obj, const char* key) {
  static const json none = json::array();
  if (!obj.is_object()) return none;
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : none;
}

// The results of one test identifier in the run.
struct Group {
  std::string identifier;
  long long reported = 0;
  std::string status;  // "failed" when any result failed, else the last one's
  std::string output;  // of the first failed result
};

// The run's results grouped by test identifier, in the order of each one's first result.
// A failed check names the result: "results[3].status must be a text".
std::vector<Group> groupResults(const json& body) {
  const json* list = body.contains("results") ? &body["results"] : nullptr;
  if (!list || !list->is_array()) badRequest("results must be a list");
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> byIdentifier;
  for (size_t i = 0; i < list->size(); ++i) {
    const json& r = (*list)[i];
    const std::string at = "results[" + std::to_string(i) + "]";
    if (!r.is_object()) badRequest(at + " must be an object");
    std::string id, status, output;
    try {
      id = optText(r, "test_identifier").value_or("");
      status = optText(r, "status").value_or("");
      optInt(r, "duration_ms");
      output = optText(r, "output").value_or("");
    } catch (ApiFailure& f) {
      f.message = at + "." + f.message;
      throw;
    }
    if (trim(id).empty()) badRequest(at + ".test_identifier is required");
    if (!kStatuses.count(status)) badRequest(at + ".status must be a result status, not " + status);

    auto [found, isNew] = byIdentifier.emplace(id, groups.size());
    if (isNew) groups.push_back(Group{id, 0, "", ""});
    Group& g = groups[found->second];
    ++g.reported;
    if (status == "failed" && g.status != "failed") g.output = output;
    if (g.status != "failed") g.status = status;
  }
  return groups;
}

// The campaign a run goes to: the named one (404 when unknown, 409 when closed), else the
// first active one, else none.
json* campaignOf(json& product, const json& body) {
  const std::string id = optText(body, "campaign_id").value_or("");
  auto list = product.find("campaigns");
  json none = json::array();
  json& campaigns = list != product.end() && list->is_array() ? *list : none;
  if (!id.empty()) {
    json* named = Store::byId(campaigns, id);
    if (!named) notFound("campaign " + id + " not found");
    if (text(*named, "status") == "closed") conflict("campaign " + text(*named, "name") + " is closed");
    return named;
  }
  for (auto& campaign : campaigns)
    if (text(campaign, "status") == "active") return &campaign;
  return nullptr;
}

struct Environment {
  std::string id;  // empty for a name not known yet
  std::string name;
};

// The run's environment by ID or by name in any letter case; a name not known yet becomes
// a new runtime environment (in a dry run it stays a name).
Environment environmentOf(Call& c, const std::string& ref, bool dryRun) {
  if (ref.empty()) return {};
  for (const auto& e : listIn(*c.product, "runtime_environments"))
    if (text(e, "id") == ref || lower(text(e, "name")) == lower(ref)) return {text(e, "id"), text(e, "name")};
  if (dryRun) return {"", ref};
  Environment made{c.store.newId(), ref};
  Store::items(*c.product, "runtime_environments").push_back({{"id", made.id}, {"name", made.name}});
  return made;
}

// A new defect for a test that started failing, linked to its test case.
json newDefect(Call& c, const Group& g, const std::string& testCaseID, const Environment& env, const std::string& now) {
  const long long seq = Store::takeSequence(*c.product, "defects", nullptr);
  const std::string prefix = text(*c.product, "defect_prefix");
  return {{"id", c.store.newId()},
          {"product_id", text(*c.product, "id")},
          {"identifier", (prefix.empty() ? "DF" : prefix) + "-" + std::to_string(seq)},
          {"sequence_number", seq},
          {"title", "Test fails: " + g.identifier},
          {"description", g.output},
          {"criticality", "medium"},
          {"status_id", Store::defaultStatus(*c.product, "defect")},
          {"milestone_id", ""},
          {"sprint_id", ""},
          {"environment_id", env.id},
          {"estimation", ""},
          {"priority", 0},
          {"is_active", false},
          {"archived", false},
          {"archived_at", ""},
          {"created_at", now},
          {"updated_at", now},
          {"links", json::array({{{"id", c.store.newId()}, {"target_type", "test_case"}, {"target_id", testCaseID}}})},
          {"assignees", json::array()}};
}

Reply ingest(Call& c) {
  const json& body = c.body();
  // The checks in this order: the fields, then each result, then the campaign and the
  // environment.
  if (trim(optText(body, "source").value_or("")).empty()) badRequest("source is required");
  const bool dryRun = optBool(body, "dry_run").value_or(false);
  optText(body, "revision");
  optText(body, "branch");
  const std::vector<Group> groups = groupResults(body);
  json* campaign = campaignOf(*c.product, body);
  const Environment env = environmentOf(c, optText(body, "environment").value_or(""), dryRun);
  const std::string campaignID = campaign ? text(*campaign, "id") : "";
  const std::string now = c.store.now();
  json& product = *c.product;
  json& results = Store::items(product, "results");
  json& defects = Store::items(product, "defects");

  // Lookups over the store for this run, by position in the lists (which only grow here).
  // The automatic test cases by test identifier: the first one of an identifier counts.
  const json& cases = listIn(product, "test_cases");
  std::unordered_map<std::string, size_t> automatic;
  for (size_t i = 0; i < cases.size(); ++i)
    if (text(cases[i], "execution_mode") == "automatic" && !text(cases[i], "test_identifier").empty())
      automatic.emplace(text(cases[i], "test_identifier"), i);
  // The campaign's scope, when it has one.
  const bool scoped = campaign && campaign->contains("test_case_ids") && (*campaign)["test_case_ids"].is_array();
  std::unordered_set<std::string> scope;
  if (scoped)
    for (const auto& id : (*campaign)["test_case_ids"])
      if (id.is_string()) scope.insert(id.get<std::string>());
  // The campaign's results in the run's environment by test case (none in a dry run's new
  // environment).
  std::unordered_map<std::string, size_t> existing;
  const bool unknownEnvironment = env.id.empty() && !env.name.empty();
  if (campaign && !unknownEnvironment)
    for (size_t i = 0; i < results.size(); ++i)
      if (text(results[i], "campaign_id") == campaignID && text(results[i], "environment_id") == env.id)
        existing.emplace(text(results[i], "test_case_id"), i);
  // The first open defect (not archived, its status not closed) linked to each test case.
  std::unordered_map<std::string, size_t> openDefect;
  for (size_t i = 0; i < defects.size(); ++i) {
    const json& d = defects[i];
    if (flag(d, "archived") || Store::closedStatus(product, text(d, "status_id"))) continue;
    for (const auto& l : listIn(d, "links"))
      if (text(l, "target_type") == "test_case") openDefect.emplace(text(l, "target_id"), i);
  }

  std::map<std::string, long long> counts{
      {"updated", 0}, {"unchanged", 0}, {"defects_created", 0}, {"defects_reused", 0}};
  ojson outcomes = ojson::array();
  for (const Group& g : groups) {
    std::string outcome, testCaseID, resultID, previous, defectID, defectIdentifier, defectNote;
    auto tc = automatic.find(g.identifier);
    const json* testCase = tc == automatic.end() ? nullptr : &cases[tc->second];
    if (testCase) testCaseID = text(*testCase, "id");
    if (!testCase) {
      outcome = "unknown_test_case";
    } else if (!campaign) {
      outcome = "no_campaign";
    } else if (scoped && !scope.count(testCaseID)) {
      outcome = "not_in_campaign";
    } else if (env.name.empty() && !listIn(*testCase, "environments").empty()) {
      outcome = "environment_required";
    } else {
      auto found = existing.find(testCaseID);
      json* stored = found == existing.end() ? nullptr : &results[found->second];
      const std::string was = stored ? text(*stored, "status") : "pending";
      if (stored) resultID = text(*stored, "id");
      if (was == g.status) {
        outcome = "unchanged";
        if (stored && !dryRun) (*stored)["executed_at"] = now;
      } else {
        outcome = "updated";
        previous = was;
        if (!dryRun) {
          if (!stored) {
            resultID = c.store.newId();
            results.push_back({{"id", resultID},
                               {"campaign_id", campaignID},
                               {"test_case_id", testCaseID},
                               {"environment_id", env.id},
                               {"status", ""},
                               {"defect_id", ""},
                               {"executed_at", ""}});
            existing.emplace(testCaseID, results.size() - 1);
            stored = &results.back();
          }
          (*stored)["status"] = g.status;
          (*stored)["executed_at"] = now;
          if (g.status != "failed") (*stored)["defect_id"] = "";
        }
        if (g.status == "failed") {
          auto open = openDefect.find(testCaseID);
          if (open != openDefect.end()) {
            defectID = text(defects[open->second], "id");
            defectIdentifier = text(defects[open->second], "identifier");
            defectNote = dryRun ? "would be reused" : "reused";
            if (!dryRun) ++counts["defects_reused"];
          } else if (dryRun) {
            defectNote = "would be created";
          } else {
            defects.push_back(newDefect(c, g, testCaseID, env, now));
            openDefect.emplace(testCaseID, defects.size() - 1);
            defectID = text(defects.back(), "id");
            defectIdentifier = text(defects.back(), "identifier");
            defectNote = "created";
            ++counts["defects_created"];
          }
          if (!dryRun) (*stored)["defect_id"] = defectID;
        }
      }
    }
    ++counts[outcome];

    ojson o = {{"test_identifier", g.identifier}, {"reported", g.reported}, {"status", g.status}, {"outcome", outcome}};
    auto put = [&o](const char* key, const std::string& value) {
      if (!value.empty()) o[key] = value;  // the other keys only when they have a value
    };
    put("test_case_id", testCaseID);
    put("result_id", resultID);
    put("previous_status", previous);
    put("defect_id", defectID);
    put("defect_identifier", defectIdentifier);
    put("defect", defectNote);
    outcomes.push_back(std::move(o));
  }

  // The summary names its outcomes in alphabetical order: four always, the others when
  // they occurred.
  ojson summary = ojson::object();
  for (const auto& [name, n] : counts)
    if (n > 0 || name == "updated" || name == "unchanged" || name == "defects_created" || name == "defects_reused")
      summary[name] = n;
  ojson answer = ojson::object();
  answer["recorded"] = campaign && !dryRun;
  answer["dry_run"] = dryRun;
  answer["campaign"] = campaign ? ojson{{"id", campaignID}, {"name", text(*campaign, "name")}} : ojson(nullptr);
  answer["environment"] = env.name;
  answer["results"] = std::move(outcomes);
  answer["summary"] = std::move(summary);
  return ok(answer);
}

}  // namespace

void addTestRunRoutes(Router& r) { r.add("POST", "/products/{p}/test-runs", Access::Write, ingest); }

}  // namespace trevok::fake
