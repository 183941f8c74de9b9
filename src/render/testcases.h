// Test cases and campaigns in their human forms: the test case table, the test case page,
// the campaign page and the campaign's key-value lines.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "render/render.h"
#include "views/testcases.h"

namespace trevok::render {

// The list: a plain table or a Markdown table by format (table or Markdown).
void TestCases(std::ostream& out, output::Format format, const std::vector<ops::TestCaseSummary>& list);

// The page of one test case: Markdown whatever the format.
void TestCase(std::ostream& out, const ops::TestCaseDetail& d);

// The campaign with the results that need attention, or the message that none is active.
void Campaign(std::ostream& out, const ops::CampaignStatusView& v);

// Appends "Status", "Verdict", "Planned" and "Results" of a campaign.
void campaignKV(Doc& d, const ops::CampaignView& c);

// A timestamp without a trailing "T00:00:00Z": a date at midnight UTC shows as the date.
std::string date(const std::string& timestamp);

}  // namespace trevok::render
