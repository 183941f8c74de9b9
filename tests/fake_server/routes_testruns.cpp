// Test runs: the automated results of one run, matched to automatic test cases by test
// identifier and recorded in a testing campaign (the README's "Test runs" has the rules).
//
// Stored relations: a campaign's `test_case_ids` (its scope; absent: every test case),
// a test case's `environments` (a test case that names any needs the run's environment).
// Results are the product's `results` list, keyed by campaign, test case and environment.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <simdjson.h>

#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

const std::string kPending = "pending";  // the status of a test case without a result
const std::unordered_set<std::string> kStatuses = {"passed", "failed", "skipped", "blocked", "retest", "pending"};

namespace dom = simdjson::dom;

// A run's body, read with simdjson: a run may carry a hundred thousand results, which the
// general JSON reader would take seconds over. The same rules as the other routes: a field
// that is absent or null is not given, one of another type is a 400 naming it.
class RunBody {
 public:
  explicit RunBody(const std::string& text) {
    thread_local dom::parser parser;
    dom::element doc;
    if (parser.parse(text).get(doc)) badRequest("the request body is not valid JSON");
    if (doc.get_object().get(body_)) badRequest("the request body must be a JSON object");
  }
  dom::object object() const { return body_; }

  static std::optional<dom::element> field(dom::object o, const char* key) {
    dom::element e;
    if (o.at_key(key).get(e) || e.is_null()) return std::nullopt;
    return e;
  }
  // name(key) names the field in an error.
  template <class Name>
  static std::optional<std::string_view> text(dom::object o, const char* key, Name&& name) {
    auto e = field(o, key);
    if (!e) return std::nullopt;
    std::string_view s;
    if (e->get_string().get(s)) badRequest(name(key) + " must be a text");
    return s;
  }
  static std::optional<std::string> text(dom::object o, const char* key) {
    auto s = text(o, key, [](const char* k) { return std::string(k); });
    return s ? std::optional<std::string>(*s) : std::nullopt;
  }
  static std::optional<bool> flag(dom::object o, const char* key) {
    auto e = field(o, key);
    if (!e) return std::nullopt;
    bool b = false;
    if (e->get_bool().get(b)) badRequest(std::string(key) + " must be true or false");
    return b;
  }
  template <class Name>
  static void integer(dom::object o, const char* key, Name&& name) {
    auto e = field(o, key);
    if (e && !e->is_int64()) badRequest(name(key) + " must be an integer");
  }

 private:
  dom::object body_;
};

// The results of one test identifier in the run.
struct Group {
  std::string identifier;
  long long reported = 0;
  std::string status;  // "failed" when any result failed, else the last one's
  std::string output;  // of the first failed result
};

std::vector<Group> groups(dom::object body) {
  auto list = RunBody::field(body, "results");
  dom::array results;
  if (!list || list->get_array().get(results)) badRequest("results must be a list");
  std::vector<Group> out;
  out.reserve(results.size());
  // Keys point into the groups, which never move: out holds room for every result.
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(results.size());
  size_t i = 0;
  for (dom::element r : results) {
    auto at = [i](const char* key) {
      return "results[" + std::to_string(i) + "]" + (key ? "." : "") + (key ? key : "");
    };
    dom::object o;
    if (r.get_object().get(o)) badRequest(at(nullptr) + " must be an object");
    std::string_view id = RunBody::text(o, "test_identifier", at).value_or("");
    std::string_view status = RunBody::text(o, "status", at).value_or("");
    RunBody::integer(o, "duration_ms", at);
    std::string_view output = RunBody::text(o, "output", at).value_or("");
    if (id.find_first_not_of(" \t\r\n") == std::string_view::npos) badRequest(at("test_identifier") + " is required");
    if (!kStatuses.count(std::string(status)))
      badRequest(at("status") + " must be a result status, not " + std::string(status));
    auto found = index.find(id);
    if (found == index.end()) {
      out.push_back(Group{std::string(id), 0, "", ""});
      found = index.emplace(out.back().identifier, out.size() - 1).first;
    }
    Group& g = out[found->second];
    ++g.reported;
    if (status == "failed" && g.status != "failed") g.output = output;
    if (g.status != "failed") g.status = status;
    ++i;
  }
  return out;
}

// The campaign a run goes to: the named one (404 when unknown, 409 when closed), else the
// first active one, else none.
json* campaignOf(Call& c, dom::object body) {
  json& campaigns = Store::items(*c.product, "campaigns");
  std::string id = RunBody::text(body, "campaign_id").value_or("");
  if (!id.empty()) {
    json* named = Store::byId(campaigns, id);
    if (!named) notFound("campaign " + id + " not found");
    if (text(*named, "status") == "closed") conflict("campaign " + text(*named, "name") + " is closed");
    return named;
  }
  for (auto& camp : campaigns)
    if (text(camp, "status") == "active") return &camp;
  return nullptr;
}

struct Environment {
  std::string id;
  std::string name;
};

// The run's environment by ID or by name in any letter case; a name not known yet becomes
// a new runtime environment (in a dry run it stays a name).
Environment environmentOf(Call& c, const std::string& ref, bool dryRun) {
  if (ref.empty()) return {};
  json& envs = Store::items(*c.product, "runtime_environments");
  for (const auto& e : envs)
    if (text(e, "id") == ref || lower(text(e, "name")) == lower(ref)) return {text(e, "id"), text(e, "name")};
  if (dryRun) return {"", ref};
  Environment made{c.store.newId(), ref};
  envs.push_back({{"id", made.id}, {"name", made.name}});
  return made;
}

// A stored text without a copy; empty when missing or not a text.
const std::string& textRef(const json& obj, const char* key) {
  static const std::string none;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get_ref<const std::string&>() : none;
}

void appendText(std::string& out, const char* key, std::string_view value, bool omitEmpty = true) {
  if (omitEmpty && value.empty()) return;
  out += ",\"";
  out += key;
  out += "\":";
  appendJsonText(out, value);
}

Reply ingest(Call& c) {
  const RunBody parsed(c.req.body);
  const dom::object body = parsed.object();
  std::string source = RunBody::text(body, "source").value_or("");
  if (trim(source).empty()) badRequest("source is required");
  const bool dryRun = RunBody::flag(body, "dry_run").value_or(false);
  RunBody::text(body, "revision");
  RunBody::text(body, "branch");
  std::vector<Group> run = groups(body);
  json* campaign = campaignOf(c, body);
  const Environment env = environmentOf(c, RunBody::text(body, "environment").value_or(""), dryRun);
  const std::string campaignID = campaign ? text(*campaign, "id") : "";
  const std::string now = c.store.now();

  // Indexes over the store, keyed by views of its texts: a stored text never moves, even
  // when the list holding its item grows.
  json& cases = Store::items(*c.product, "test_cases");
  std::unordered_map<std::string_view, const json*> automatic;
  automatic.reserve(cases.size());
  for (const auto& tc : cases)
    if (textRef(tc, "execution_mode") == "automatic" && !textRef(tc, "test_identifier").empty())
      automatic.emplace(textRef(tc, "test_identifier"), &tc);
  std::unordered_set<std::string> scope;
  const bool scoped = campaign && campaign->contains("test_case_ids") && (*campaign)["test_case_ids"].is_array();
  if (scoped)
    for (const auto& id : (*campaign)["test_case_ids"])
      if (id.is_string()) scope.insert(id.get<std::string>());

  // The campaign's results in the run's environment, by test case.
  json& results = Store::items(*c.product, "results");
  std::unordered_map<std::string_view, size_t> existing;
  const bool unknownEnvironment = env.id.empty() && !env.name.empty();  // a dry run's new name
  if (campaign && !unknownEnvironment)
    for (size_t i = 0; i < results.size(); ++i)
      if (textRef(results[i], "campaign_id") == campaignID && textRef(results[i], "environment_id") == env.id)
        existing.emplace(textRef(results[i], "test_case_id"), i);
  // The first open defect (not archived, status not closed) linked to each test case.
  json& defects = Store::items(*c.product, "defects");
  std::unordered_map<std::string, size_t> openDefect;
  for (size_t i = 0; i < defects.size(); ++i) {
    const json& d = defects[i];
    if (flag(d, "archived") || Store::closedStatus(*c.product, text(d, "status_id"))) continue;
    for (const auto& l : d.value("links", json::array()))
      if (text(l, "target_type") == "test_case") openDefect.emplace(text(l, "target_id"), i);
  }

  std::map<std::string_view, long long> counts{
      {"updated", 0}, {"unchanged", 0}, {"defects_created", 0}, {"defects_reused", 0}};
  std::string out = "{\"data\":{\"recorded\":";
  out.reserve(run.size() * 200);
  out += campaign && !dryRun ? "true" : "false";
  out += ",\"dry_run\":";
  out += dryRun ? "true" : "false";
  out += ",\"campaign\":";
  if (campaign) {
    out += "{\"id\":";
    appendJsonText(out, campaignID);
    out += ",\"name\":";
    appendJsonText(out, text(*campaign, "name"));
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"environment\":";
  appendJsonText(out, env.name);
  out += ",\"results\":[";
  bool firstResult = true;
  for (const Group& g : run) {
    // Views of stored texts, or of texts of this request.
    std::string_view outcome, testCaseID, resultID, defectID, defectIdentifier, defectNote;
    std::string previous, newResultID, newDefectID, newDefectIdentifier;
    auto it = automatic.find(g.identifier);
    const json* tc = it == automatic.end() ? nullptr : it->second;
    if (tc) testCaseID = textRef(*tc, "id");
    if (!tc) {
      outcome = "unknown_test_case";
    } else if (!campaign) {
      outcome = "no_campaign";
    } else if (scoped && !scope.count(std::string(testCaseID))) {
      outcome = "not_in_campaign";
    } else if (env.name.empty() && tc->contains("environments") && (*tc)["environments"].is_array() &&
               !(*tc)["environments"].empty()) {
      outcome = "environment_required";
    } else {
      auto found = existing.find(testCaseID);
      json* stored = found == existing.end() ? nullptr : &results[found->second];
      const std::string& was = stored ? textRef(*stored, "status") : kPending;
      if (stored) resultID = textRef(*stored, "id");
      if (was == g.status) {
        outcome = "unchanged";
        if (stored && !dryRun) (*stored)["executed_at"] = now;
      } else {
        outcome = "updated";
        previous = was;
        if (!dryRun) {
          if (!stored) {
            newResultID = c.store.newId();
            resultID = newResultID;
            results.push_back({{"id", newResultID},
                               {"campaign_id", campaignID},
                               {"test_case_id", std::string(testCaseID)},
                               {"environment_id", env.id},
                               {"status", ""},
                               {"defect_id", ""},
                               {"executed_at", ""}});
            stored = &results.back();
            existing.emplace(textRef(*stored, "test_case_id"), results.size() - 1);
          }
          (*stored)["status"] = g.status;
          (*stored)["executed_at"] = now;
          if (g.status != "failed") (*stored)["defect_id"] = "";
        }
        if (g.status == "failed") {
          auto open = openDefect.find(std::string(testCaseID));
          if (open != openDefect.end()) {
            const json& d = defects[open->second];
            defectID = textRef(d, "id");
            defectIdentifier = textRef(d, "identifier");
            defectNote = dryRun ? "would be reused" : "reused";
            if (!dryRun) ++counts["defects_reused"];
          } else if (dryRun) {
            defectNote = "would be created";
          } else {
            long long seq = Store::takeSequence(*c.product, "defects", nullptr);
            std::string prefix = text(*c.product, "defect_prefix");
            newDefectID = c.store.newId();
            newDefectIdentifier = (prefix.empty() ? "DF" : prefix) + "-" + std::to_string(seq);
            defectID = newDefectID;
            defectIdentifier = newDefectIdentifier;
            defectNote = "created";
            defects.push_back({{"id", newDefectID},
                               {"product_id", text(*c.product, "id")},
                               {"identifier", newDefectIdentifier},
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
                               {"links", json::array({{{"id", c.store.newId()},
                                                       {"target_type", "test_case"},
                                                       {"target_id", std::string(testCaseID)}}})},
                               {"assignees", json::array()}});
            openDefect.emplace(std::string(testCaseID), defects.size() - 1);
            ++counts["defects_created"];
          }
          if (!dryRun) (*stored)["defect_id"] = std::string(defectID);
        }
      }
    }
    ++counts[outcome];
    out += firstResult ? "{" : ",{";
    firstResult = false;
    out += "\"test_identifier\":";
    appendJsonText(out, g.identifier);
    out += ",\"reported\":";
    out += std::to_string(g.reported);
    appendText(out, "status", g.status, false);
    appendText(out, "outcome", outcome, false);
    appendText(out, "test_case_id", testCaseID);
    appendText(out, "result_id", resultID);
    appendText(out, "previous_status", previous);
    appendText(out, "defect_id", defectID);
    appendText(out, "defect_identifier", defectIdentifier);
    appendText(out, "defect", defectNote);
    out += '}';
  }
  out += "],\"summary\":{";
  bool first = true;
  for (const auto& [name, n] : counts) {
    if (n == 0 && name != "updated" && name != "unchanged" && name != "defects_created" && name != "defects_reused")
      continue;
    if (!first) out += ',';
    first = false;
    appendJsonText(out, name);
    out += ':' + std::to_string(n);
  }
  out += "}}}";
  return Reply{200, std::move(out)};
}

}  // namespace

void addTestRunRoutes(Router& r) { r.add("POST", "/products/{p}/test-runs", Access::Write, ingest); }

}  // namespace trevok::fake
