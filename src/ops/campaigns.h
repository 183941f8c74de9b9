// Testing campaigns: the status of the active (or a named) campaign with its verdict,
// counts and the results that need attention.
#pragma once

#include <string>
#include <unordered_map>

#include "base/context.h"
#include "client/records.h"
#include "ops/input.h"
#include "views/testcases.h"

namespace trevok::ops {

class Session;

// A campaign by name or ID; empty for the active one.
struct CampaignRef {
  std::string Ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Optional, "campaign name or ID; omit for the active campaign");
  }
};

CampaignStatusView CampaignStatus(Session& s, const Ctx& ctx, const CampaignRef& in);
// The campaign with its progress, without the attention list.
CampaignView campaignView(Session& s, const Ctx& ctx, const client::Campaign& c);
// A result's environment: the current name of a known environment, else the stored name
// marked " (deleted)", else empty.
std::string resultEnvironment(const std::unordered_map<std::string, std::string>& environmentNames,
                              const client::CampaignResult& r);

}  // namespace trevok::ops
