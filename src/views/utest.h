// The view of utest: what the reports held and what the server did with their results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "views/summaries.h"

namespace trevok::ops {

// What the server did with one reported test; its JSON is the server's outcome record.
struct TestOutcome {
  std::string TestIdentifier{};
  int64_t Reported = 0;
  std::string Status{};
  std::string Outcome{};  // "updated", "unchanged", "environment_required", …
  std::string TestCaseID{};
  std::string ResultID{};
  std::string PreviousStatus{};
  std::string DefectID{};
  std::string DefectIdentifier{};
  std::string Defect{};
};
inline void to_json(Json& j, const TestOutcome& o) {
  j = Json::object();
  j["test_identifier"] = o.TestIdentifier;
  j["reported"] = o.Reported;
  j["status"] = o.Status;
  j["outcome"] = o.Outcome;
  if (!o.TestCaseID.empty()) j["test_case_id"] = o.TestCaseID;
  if (!o.ResultID.empty()) j["result_id"] = o.ResultID;
  if (!o.PreviousStatus.empty()) j["previous_status"] = o.PreviousStatus;
  if (!o.DefectID.empty()) j["defect_id"] = o.DefectID;
  if (!o.DefectIdentifier.empty()) j["defect_identifier"] = o.DefectIdentifier;
  if (!o.Defect.empty()) j["defect"] = o.Defect;
}

struct CampaignName {
  std::string ID{};
  std::string Name{};
};

// The server's answer to the run; its JSON is the answer's data as the server gave it.
struct TestRunReply {
  bool Recorded = false;
  bool DryRun = false;
  std::optional<CampaignName> Campaign{};
  std::string Environment{};
  std::map<std::string, int64_t> Summary{};  // counts by outcome
  std::vector<TestOutcome> Results{};
};
inline void to_json(Json& j, const TestRunReply& r) {
  j = Json::object();
  j["recorded"] = r.Recorded;
  j["dry_run"] = r.DryRun;
  j["campaign"] = r.Campaign ? Json{{"id", r.Campaign->ID}, {"name", r.Campaign->Name}} : Json(nullptr);
  j["environment"] = r.Environment;
  Json summary = Json::object();
  for (const auto& [k, n] : r.Summary) summary[k] = n;
  j["summary"] = std::move(summary);
  j["results"] = r.Results;
}

struct UtestView {
  std::string Format{};  // the reports' formats as detected, joined by ","
  std::string Revision{};
  std::string Branch{};
  std::map<std::string, int64_t> Parsed{};  // results by status: passed, failed, skipped
  size_t Total = 0;
  std::vector<std::string> Errors{};    // what the reports said went wrong besides tests
  bool Failed = false;                  // a test failed or a report had an error
  bool CopyLost = false;                // standard output went away while the input was copied
  std::optional<TestRunReply> Reply{};  // none when there was nothing to send
};
inline void to_json(Json& j, const UtestView& v) {
  j = Json::object();
  j["format"] = v.Format;
  if (!v.Revision.empty()) j["revision"] = v.Revision;
  if (!v.Branch.empty()) j["branch"] = v.Branch;
  Json parsed = Json::object();
  for (const auto& [status, n] : v.Parsed) parsed[status] = n;
  j["parsed"] = std::move(parsed);
  j["errors"] = v.Errors;
  j["report"] = v.Reply ? Json(*v.Reply) : Json(nullptr);
  j["tests_failed"] = v.Failed;
}

}  // namespace trevok::ops
