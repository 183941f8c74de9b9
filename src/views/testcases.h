// The views of test cases and testing campaigns: one test case with everything linked to
// it, a result, and a campaign with its counts and the results that need attention.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ref.h"
#include "views/summaries.h"

namespace trevok::ops {

// A covered requirement and the link's type.
struct CoverageRef {
  trevok::Ref Ref{};
  std::string LinkType{};
};
inline void to_json(Json& j, const CoverageRef& c) {
  j = Json(c.Ref);
  j["link_type"] = c.LinkType;
}

// One result of a test case in a campaign.
struct ResultView {
  std::string Campaign{};
  std::string CampaignStatus{};
  std::optional<trevok::Ref> TestCase{};  // attention lists only
  std::string TestIdentifier{};           // attention lists only
  std::string Environment{};
  std::string Status{};
  std::string DefectID{};
  std::string Defect{};
  std::string ExecutedAt{};
};
inline void to_json(Json& j, const ResultView& r) {
  j = Json::object();
  j["campaign"] = r.Campaign;
  j["campaign_status"] = r.CampaignStatus;
  if (r.TestCase) j["test_case"] = *r.TestCase;
  if (!r.TestIdentifier.empty()) j["test_identifier"] = r.TestIdentifier;
  if (!r.Environment.empty()) j["environment"] = r.Environment;
  j["status"] = r.Status;
  if (!r.DefectID.empty()) j["defect_id"] = r.DefectID;
  if (!r.Defect.empty()) j["defect"] = r.Defect;
  if (!r.ExecutedAt.empty()) j["executed_at"] = r.ExecutedAt;
}

struct TestCaseDetail {
  TestCaseSummary Summary{};
  std::string Description{};
  std::vector<CoverageRef> Requirements{};
  std::vector<trevok::Ref> Constraints{};
  std::vector<std::string> Environments{};
  std::vector<ResultView> Results{};
  std::vector<DefectSummary> Defects{};
  std::vector<trevok::Ref> Documents{};
  std::vector<CommentView> Comments{};
};
inline void to_json(Json& j, const TestCaseDetail& d) {
  j = Json(d.Summary);
  j["description"] = d.Description;
  j["requirements"] = jsonList(d.Requirements);
  j["constraints"] = jsonList(d.Constraints);
  j["environments"] = jsonList(d.Environments);
  j["results"] = jsonList(d.Results);
  j["defects"] = jsonList(d.Defects);
  j["documents"] = jsonList(d.Documents);
  j["comments"] = jsonList(d.Comments);
}

struct CampaignView {
  std::string ID{};
  std::string Name{};
  std::string Status{};
  std::string StartsAt{};
  std::string EndsAt{};
  std::string Verdict{};
  int64_t Total = 0;
  std::map<std::string, int64_t> Counts{};
  std::vector<ResultView> Attention{};
};
inline void to_json(Json& j, const CampaignView& c) {
  j = Json::object();
  j["id"] = c.ID;
  j["name"] = c.Name;
  j["status"] = c.Status;
  if (!c.StartsAt.empty()) j["starts_at"] = c.StartsAt;
  if (!c.EndsAt.empty()) j["ends_at"] = c.EndsAt;
  j["verdict"] = c.Verdict;
  j["total"] = c.Total;
  Json counts = Json::object();
  for (const auto& [status, n] : c.Counts) counts[status] = n;
  j["counts"] = std::move(counts);
  if (!c.Attention.empty()) j["attention"] = jsonList(c.Attention);
}

// The active (or named) campaign, or none with the message saying so.
struct CampaignStatusView {
  std::optional<CampaignView> Campaign{};
  std::string Message{};
};
inline void to_json(Json& j, const CampaignStatusView& v) {
  j = Json::object();
  j["campaign"] = v.Campaign ? Json(*v.Campaign) : Json(nullptr);
  if (!v.Message.empty()) j["message"] = v.Message;
}

// What a test case synchronisation created (or, in a dry run, would create) and how many
// of the run's tests already had a test case.
struct SyncResult {
  bool DryRun = false;
  std::vector<TestCaseSummary> Created{};  // by test identifier
  int64_t Existing = 0;
};
inline void to_json(Json& j, const SyncResult& r) {
  j = Json::object();
  j["dry_run"] = r.DryRun;
  j["created"] = jsonList(r.Created);
  j["existing"] = r.Existing;
}

}  // namespace trevok::ops
