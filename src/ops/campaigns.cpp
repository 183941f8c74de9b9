// Campaign operations: the active or named campaign, its progress as the server counts
// it, and every failed, blocked or retest result in server order.
#include "ops/campaigns.h"

#include <optional>

#include "client/client.h"
#include "ops/session.h"

namespace trevok::ops {

std::string resultEnvironment(const NameMap& environmentNames, const client::CampaignResult& r) {
  if (!r.EnvironmentID.empty()) {
    // The current name wins, so a renamed environment shows its new name. An ID missing from the
    // map falls through to the stored name: "Staging" becomes "Staging (deleted)".
    if (auto it = environmentNames.find(r.EnvironmentID); it != environmentNames.end()) return it->second;
  }
  if (!r.EnvironmentName.empty()) return r.EnvironmentName + " (deleted)";
  return "";
}

CampaignView campaignView(Session& s, const Ctx& ctx, const client::Campaign& c) {
  client::CampaignProgress p = s.C->CampaignProgress(ctx, s.ProductID, c.ID);
  CampaignView v;
  v.ID = c.ID;
  v.Name = c.Name;
  v.Status = c.Status;
  v.StartsAt = c.StartsAt;
  v.EndsAt = c.EndsAt;
  v.Verdict = p.Verdict;
  // The total is the sum over all statuses, so 7 passed and 2 failed give 9. It has to be taken
  // before the next line moves the counts away.
  for (const auto& [status, n] : p.Counts) v.Total += n;
  v.Counts = std::move(p.Counts);
  return v;
}

namespace {

bool needsAttention(const std::string& status) {
  return status == "failed" || status == "blocked" || status == "retest";
}

}  // namespace

CampaignStatusView CampaignStatus(Session& s, const Ctx& ctx, const CampaignRef& in) {
  auto campaigns = s.campaigns(ctx);
  std::optional<client::Campaign> chosen;
  if (!in.Ref.empty()) {
    using T = client::Campaign;
    chosen = match<T>(
        "campaign", in.Ref, *campaigns, [](const T& c) { return c.ID; }, [](const T& c) { return c.Name; },
        [&](const T& c, const std::string&) { return equalFold(c.Name, in.Ref); });
  } else {
    // The first active campaign in server order wins if there are several.
    for (const auto& c : *campaigns) {
      if (c.Status == "active") {
        chosen = c;
        break;
      }
    }
    // Having no active campaign is a normal answer with a message, not an error.
    if (!chosen) return CampaignStatusView{std::nullopt, "no testing campaign is active"};
  }
  CampaignView v = campaignView(s, ctx, *chosen);
  auto results = s.C->CampaignResults(ctx, s.ProductID, chosen->ID);
  NameMap envs = s.environmentNames(ctx);
  // Both maps are loaded on first need and kept for the rest of the loop. A campaign without
  // results needing attention requests neither.
  std::optional<std::map<std::string, client::TestCase>> cases;
  std::optional<NameMap> defects;
  for (const auto& r : results) {
    if (!needsAttention(r.Status)) continue;
    if (!cases) {
      cases.emplace();
      for (auto& t : s.C->TestCases(ctx, s.ProductID, "")) cases->emplace(t.ID, std::move(t));
    }
    // Loaded at the first listed result that names a defect. Later results without one simply find
    // no entry.
    if (!r.DefectID.empty() && !defects) defects = s.defectIdentifiers(ctx);
    ResultView a;
    a.Campaign = chosen->Name;
    a.CampaignStatus = chosen->Status;
    // An empty ID means the test case is gone, so the title kept in the result is marked: "Login"
    // becomes "Login (deleted)".
    a.TestCase = trevok::Ref{r.TestCaseID, "", r.TestCaseID.empty() ? r.TestTitle + " (deleted)" : r.TestTitle};
    if (auto it = cases->find(r.TestCaseID); it != cases->end()) a.TestIdentifier = it->second.TestIdentifier;
    a.Environment = resultEnvironment(envs, r);
    a.Status = r.Status;
    a.DefectID = r.DefectID;
    if (defects) {
      if (auto it = defects->find(r.DefectID); it != defects->end()) a.Defect = it->second;
    }
    a.ExecutedAt = r.ExecutedAt;
    v.Attention.push_back(std::move(a));
  }
  return CampaignStatusView{std::move(v), ""};
}

}  // namespace trevok::ops
