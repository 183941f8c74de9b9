// Test cases' links and results, and campaigns' progress and results.
//
// Stored relations of a test case: `requirement_links` ({requirement_id, link_type}),
// `constraint_ids`, `environments` (environment IDs or names; answered as IDs). Results
// are the product's `results` list.
#include <map>

#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

// Gives a reference into the stored list, so what a handler writes through it changes the store at
// once. The dereference relies on notFound not returning. The reference must not be kept across a
// change to the size of the test case list.
json& testCaseOr404(Call& c) {
  json* tc = Store::byId(Store::items(*c.product, "test_cases"), c.param("id"));
  if (!tc) notFound("test case " + c.param("id") + " not found");
  return *tc;
}

json& campaignOr404(Call& c) {
  json* item = Store::byId(Store::items(*c.product, "campaigns"), c.param("id"));
  if (!item) notFound("campaign " + c.param("id") + " not found");
  return *item;
}

// Adds the key when it is missing and replaces a value that is not a list, so even a read route
// may write an empty list to the stored item. The caller gets the stored list itself, not a copy.
json& listOf(json& item, const char* key) {
  json& list = item[key];
  if (!list.is_array()) list = json::array();
  return list;
}

// A result as the server sends it: a missing title or environment name is filled in from
// the test case and the environment it names.
ojson resultRecord(Call& c, const json& r) {
  // The get calls below throw on anything but a text, so the projection has to give both
  // test_title and environment_name as texts.
  ojson out = project(r, records::CampaignResult);
  if (out["test_title"].get<std::string>().empty()) {
    // A result whose test case no longer exists keeps its empty title; the lookup failing is no
    // error.
    if (const json* tc = Store::byId(Store::items(*c.product, "test_cases"), text(r, "test_case_id")))
      out["test_title"] = text(*tc, "title");
  }
  if (out["environment_name"].get<std::string>().empty()) {
    if (const json* env = Store::byId(Store::items(*c.product, "runtime_environments"), text(r, "environment_id")))
      out["environment_name"] = text(*env, "name");
  }
  return out;
}

// The key is the field of a result that must equal the ID: "test_case_id" for a test case's
// results, "campaign_id" for a campaign's. The callers look the item up first, so an unknown one
// answers 404 and a known one without results an empty list.
Reply results(Call& c, const char* key, const std::string& id) {
  ListOut out;
  for (const auto& r : Store::items(*c.product, "results"))
    if (text(r, key) == id) out.add(resultRecord(c, r));
  return out.done();
}

// Counts per status; the verdict is stored on the campaign, else "failing" with any
// failed, blocked or retest result, "passing" with only passed or skipped ones,
// "in_progress" otherwise, "no_results" without results.
Reply progress(Call& c) {
  json& campaign = campaignOr404(c);
  std::string id = text(campaign, "id");
  std::map<std::string, long long> counts;
  for (const auto& r : Store::items(*c.product, "results"))
    if (text(r, "campaign_id") == id) ++counts[text(r, "status")];
  std::string verdict = text(campaign, "verdict");
  if (verdict.empty()) {
    // The count check comes first because counts[s] alone would insert a zero for a status that
    // never occurred, and that zero would then show up in the answer's counts.
    auto n = [&](const char* s) { return counts.count(s) ? counts[s] : 0; };
    long long total = 0;
    for (const auto& [status, k] : counts) total += k;
    // The failing check must come before the passing one. Three passed and one skipped make 4 of
    // 4, so "passing"; one more pending makes 4 of 5, so "in_progress"; one blocked result among
    // them gives "failing" whatever the rest are.
    if (total == 0)
      verdict = "no_results";
    else if (n("failed") + n("blocked") + n("retest") > 0)
      verdict = "failing";
    else if (n("passed") + n("skipped") == total)
      verdict = "passing";
    else
      verdict = "in_progress";
  }
  ojson countsJson = ojson::object();
  for (const auto& [status, k] : counts) countsJson[status] = k;
  return ok(ojson{{"counts", countsJson}, {"verdict", verdict}});
}

// A new test case: a title, the execution mode (manual or automatic, default manual), and
// a test identifier that no other test case carries; the structure it names must exist.
Reply createTestCase(Call& c) {
  // Every check runs before the ID is drawn and the item is stored, so a refused request adds no
  // test case.
  const json& b = c.body();
  // Trimming first means a title of blanks is refused like a missing one, and the stored title has
  // no outer blanks.
  std::string title = trim(optText(b, "title").value_or(""));
  if (title.empty()) badRequest("title is required");
  std::string mode = optText(b, "execution_mode").value_or("");
  if (mode.empty()) mode = "manual";
  if (mode != "manual" && mode != "automatic") badRequest("execution_mode must be manual or automatic, not " + mode);
  std::string identifier = optText(b, "test_identifier").value_or("");
  json& cases = Store::items(*c.product, "test_cases");
  // Test cases without an identifier don't conflict with each other. The comparison is exact, so
  // "Login" and "login" may both exist.
  if (!identifier.empty())
    for (const auto& tc : cases)
      if (text(tc, "test_identifier") == identifier)
        conflict("a test case with test identifier " + identifier + " exists");
  // An empty text means the same as a missing field: no component, capability or level. Given ones
  // are looked up by ID only, not by identifier.
  std::string component = optText(b, "component_id").value_or("");
  std::string capability = optText(b, "capability_id").value_or("");
  std::string level = optText(b, "pyramid_level_id").value_or("");
  if (!component.empty() && !Store::byId(Store::items(*c.product, "components"), component))
    notFound("component " + component + " not found");
  if (!capability.empty() && !Store::byId(Store::items(*c.product, "capabilities"), capability))
    notFound("capability " + capability + " not found");
  if (!level.empty() && !Store::byId(Store::items(*c.product, "pyramid_levels"), level))
    notFound("pyramid level " + level + " not found");
  json item = {{"id", c.store.newId()},
               {"component_id", component},
               {"capability_id", capability},
               {"title", title},
               {"description", optText(b, "description").value_or("")},
               {"execution_mode", mode},
               {"test_identifier", identifier},
               {"pyramid_level_id", level},
               {"requirement_links", json::array()},
               {"constraint_ids", json::array()},
               {"environments", json::array()}};
  // The list gets a copy, so item is still whole for the answer.
  cases.push_back(item);
  return created(item, records::TestCase);
}

// Changes just the component and the capability. A missing field leaves the stored value alone,
// while an empty text clears it: {"component_id": ""} removes the component and keeps the
// capability. Both are checked before either is written, so an unknown capability can't leave a
// half-made change.
Reply patchTestCase(Call& c) {
  json& tc = testCaseOr404(c);
  const json& b = c.body();
  auto component = optText(b, "component_id");
  auto capability = optText(b, "capability_id");
  if (component && !component->empty() && !Store::byId(Store::items(*c.product, "components"), *component))
    notFound("component " + *component + " not found");
  if (capability && !capability->empty() && !Store::byId(Store::items(*c.product, "capabilities"), *capability))
    notFound("capability " + *capability + " not found");
  if (component) tc["component_id"] = *component;
  if (capability) tc["capability_id"] = *capability;
  return ok(tc, records::TestCase);
}

// The body may name the requirement by ID or by identifier in any letter case, but the link stores
// its ID.
Reply linkRequirement(Call& c) {
  json& tc = testCaseOr404(c);
  std::string ref = optText(c.body(), "requirement_id").value_or("");
  const json* r = Store::byRef(Store::items(*c.product, "requirements"), ref);
  if (!r) notFound("requirement " + ref + " not found");
  json& links = listOf(tc, "requirement_links");
  // Comparing the resolved IDs catches a duplicate even when the first request used the ID and
  // this one the identifier.
  for (const auto& l : links)
    if (text(l, "requirement_id") == text(*r, "id")) conflict("the test case already covers " + ref);
  links.push_back({{"requirement_id", text(*r, "id")}, {"link_type", "verifies"}});
  return noContent();
}

// Matches the path against the stored requirement ID only; an identifier, which linking accepts,
// ends in 404 here.
Reply unlinkRequirement(Call& c) {
  json& links = listOf(testCaseOr404(c), "requirement_links");
  for (auto it = links.begin(); it != links.end(); ++it)
    if (text(*it, "requirement_id") == c.param("requirement")) {
      // Erasing invalidates the iterator, so the loop has to be left right away.
      links.erase(it);
      return noContent();
    }
  notFound("the test case does not cover requirement " + c.param("requirement"));
}

Reply linkConstraint(Call& c) {
  json& tc = testCaseOr404(c);
  std::string ref = optText(c.body(), "constraint_id").value_or("");
  const json* item = Store::byRef(Store::items(*c.product, "constraints"), ref);
  if (!item) notFound("constraint " + ref + " not found");
  json& ids = listOf(tc, "constraint_ids");
  // The entries are plain ID texts rather than objects as in requirement_links; an entry of
  // another type simply compares unequal.
  for (const auto& id : ids)
    if (id == text(*item, "id")) conflict("the test case already verifies " + ref);
  ids.push_back(text(*item, "id"));
  return noContent();
}

// Works like unlinkRequirement on the plain ID list: it takes the constraint's ID, removes the
// first match and answers 404 when there is none.
Reply unlinkConstraint(Call& c) {
  json& ids = listOf(testCaseOr404(c), "constraint_ids");
  for (auto it = ids.begin(); it != ids.end(); ++it)
    if (*it == c.param("constraint")) {
      ids.erase(it);
      return noContent();
    }
  notFound("the test case does not verify constraint " + c.param("constraint"));
}

}  // namespace

// The names in braces are the ones the handlers pass to c.param, so renaming one here means
// renaming it there too.
void addTestingRoutes(Router& r) {
  r.add("POST", "/products/{p}/test-cases", Access::Write, createTestCase);
  r.add("PATCH", "/products/{p}/test-cases/{id}", Access::Write, patchTestCase);
  r.add("GET", "/products/{p}/test-cases/{id}/requirements", Access::Read, [](Call& c) {
    ListOut out;
    for (const auto& l : listOf(testCaseOr404(c), "requirement_links"))
      out.add(ojson{{"requirement_id", text(l, "requirement_id")}, {"link_type", text(l, "link_type")}});
    return out.done();
  });
  r.add("POST", "/products/{p}/test-cases/{id}/requirements", Access::Write, linkRequirement);
  r.add("DELETE", "/products/{p}/test-cases/{id}/requirements/{requirement}", Access::Write, unlinkRequirement);
  r.add("GET", "/products/{p}/test-cases/{id}/constraints", Access::Read, [](Call& c) {
    ListOut out;
    json& all = Store::items(*c.product, "constraints");
    // An ID whose constraint is gone, or an entry that is not a text, is left out of the answer
    // instead of failing it.
    for (const auto& id : listOf(testCaseOr404(c), "constraint_ids"))
      if (const json* item = id.is_string() ? Store::byId(all, id.get<std::string>()) : nullptr)
        out.add(*item, records::Constraint);
    return out.done();
  });
  r.add("POST", "/products/{p}/test-cases/{id}/constraints", Access::Write, linkConstraint);
  r.add("DELETE", "/products/{p}/test-cases/{id}/constraints/{constraint}", Access::Write, unlinkConstraint);
  r.add("GET", "/products/{p}/test-cases/{id}/environments", Access::Read, [](Call& c) {
    ListOut out;
    json& envs = Store::items(*c.product, "runtime_environments");
    for (const auto& e : listOf(testCaseOr404(c), "environments")) {
      std::string ref = e.is_string() ? e.get<std::string>() : "";
      // Starts from the stored value, so an ID, or a name that matches no environment, is answered
      // as it stands. With an environment "env-1" named "staging", the entry "staging" becomes
      // "env-1". Names must match in letter case here, and the last of several equal names counts.
      std::string id = ref;
      for (const auto& env : envs)
        if (text(env, "name") == ref) id = text(env, "id");
      out.add(ojson(id));
    }
    return out.done();
  });
  r.add("GET", "/products/{p}/test-cases/{id}/results", Access::Read,
        [](Call& c) { return results(c, "test_case_id", text(testCaseOr404(c), "id")); });
  r.add("GET", "/products/{p}/test-cases/{id}/defects", Access::Read, [](Call& c) {
    std::string id = text(testCaseOr404(c), "id");
    ListOut out;
    for (const auto& d : Store::items(*c.product, "defects"))
      for (const auto& link : d.value("links", json::array()))
        if (text(link, "target_type") == "test_case" && text(link, "target_id") == id) {
          out.add(d, records::Defect);
          // Without the break a defect with two links to this test case would be listed twice.
          break;
        }
    return out.done();
  });

  r.add("GET", "/products/{p}/campaigns/{id}/progress", Access::Read, progress);
  r.add("GET", "/products/{p}/campaigns/{id}/results", Access::Read,
        [](Call& c) { return results(c, "campaign_id", text(campaignOr404(c), "id")); });
}

}  // namespace trevok::fake
