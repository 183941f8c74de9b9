/*
 * Builds the whole report of a test run in one string and writes it to the stream in a single
 * call. TestRun prints the parsed counts and errors, then chooses an ending from the reply: no
 * reply, dry run, recorded, or no active campaign. The last two both finish in writeUnmatched,
 * which accounts for results that the server left out. Within an ending, the text for a result
 * depends on its Outcome string, compared with fixed words.
 */
#include "render/utest.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/quote.h"
#include "base/text.h"
#include "output/output.h"

namespace trevok::render {

namespace {

// Without a newline find gives npos, and substr then returns the whole string.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

std::string shortID(const std::string& id) { return id.substr(0, 8); }

std::string defectRef(const ops::TestOutcome& r) {
  return r.DefectIdentifier.empty() ? shortID(r.DefectID) : r.DefectIdentifier;
}

// Without a campaign in the reply the label is the bare word "campaign"; the environment is still
// appended when there is one.
std::string campaignLabel(const ops::TestRunReply& reply) {
  std::string label = reply.Campaign ? "campaign " + quote(reply.Campaign->Name) : "campaign";
  if (!reply.Environment.empty()) label += " [" + reply.Environment + "]";
  return label;
}

// A key absent from the summary counts as 0, so a reply may leave out counters.
int64_t countOf(const std::map<std::string, int64_t>& summary, const char* key) {
  auto it = summary.find(key);
  return it == summary.end() ? 0 : it->second;
}

// The outcomes the server did not record, with their printed reasons in byte order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kUnrecorded = {{
    {"environment_required", "needs --env"},
    {"unknown_test_case", "no automatic test case"},
    {"not_in_campaign", "not in the campaign"},
}};

// A failed test gets a line of its own, while other statuses are only counted per reason. One
// failed and two passed results with "not_in_campaign" give one FAILED line and "2 other tests not
// recorded: not in the campaign".
void writeUnmatched(std::string& out, const ops::TestRunReply& reply) {
  std::array<int64_t, kUnrecorded.size()> others{};
  for (const auto& r : reply.Results) {
    for (size_t i = 0; i < kUnrecorded.size(); ++i) {
      // An outcome outside the table, such as "updated", matches no row and prints nothing here.
      if (r.Outcome != kUnrecorded[i].first) continue;
      if (r.Status == "failed") {
        out += "  FAILED  " + r.TestIdentifier + " (not recorded: ";
        out += kUnrecorded[i].second;
        out += ")\n";
      } else {
        ++others[i];
      }
    }
  }
  bool any = false;
  for (size_t i = 0; i < kUnrecorded.size(); ++i) {
    if (others[i] == 0) continue;
    any = true;
    out += "trevok: " + std::to_string(others[i]) + " other tests not recorded: ";
    out += kUnrecorded[i].second;
    out += '\n';
  }
  // The hint depends on the counted tests alone: when each unrecorded test failed and was named
  // above, it is left out.
  if (any) {
    out += "trevok: `trevok utest --dry-run` lists them; `trevok test sync` creates missing test cases\n";
  }
}

void writeRecorded(std::string& out, const ops::TestRunReply& reply) {
  const auto& sum = reply.Summary;
  out += "trevok: recorded in " + campaignLabel(reply) + ": " + std::to_string(countOf(sum, "updated")) + " updated, " +
         std::to_string(countOf(sum, "unchanged")) + " unchanged";
  const int64_t created = countOf(sum, "defects_created"), reused = countOf(sum, "defects_reused");
  if (created + reused > 0) {
    out += ", defects: " + std::to_string(created) + " created, " + std::to_string(reused) + " reused";
  }
  out += '\n';
  for (const auto& r : reply.Results) {
    if (r.Outcome != "updated") continue;
    std::string status = text::upper(r.Status);
    // Pads to seven columns, so "FAILED" gets one space. The test keeps the unsigned subtraction
    // from wrapping on a longer status.
    if (status.size() < 7) status.append(7 - status.size(), ' ');
    out += "  " + status + " " + r.TestIdentifier + " (" + r.PreviousStatus + " \u2192 " + r.Status + ")";
    if (!r.Defect.empty()) out += ", defect " + defectRef(r) + " " + r.Defect;
    out += '\n';
  }
  writeUnmatched(out, reply);
}

void writeDryRun(std::string& out, const ops::TestRunReply& reply) {
  if (reply.Campaign) {
    out += "trevok: dry run against " + campaignLabel(reply) + " \u2014 nothing recorded\n";
  } else {
    out += "trevok: dry run \u2014 no active campaign, nothing would be recorded\n";
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(reply.Results.size() + 1);
  rows.push_back({"TEST", "STATUS", "TEST CASE", "EFFECT"});
  for (const auto& r : reply.Results) {
    // Only "updated" is shown as a change of status; another outcome appears as the server's own
    // word.
    std::string effect = r.Outcome == "updated" ? r.PreviousStatus + " \u2192 " + r.Status : r.Outcome;
    if (!r.Defect.empty()) effect += ", defect " + r.Defect;
    rows.push_back({r.TestIdentifier, r.Status, r.TestCaseID.empty() ? "-" : shortID(r.TestCaseID), effect});
  }
  out += output::align(rows);
}

}  // namespace

void TestRun(std::ostream& out, const ops::UtestView& v) {
  auto count = [&](const char* status) {
    auto it = v.Parsed.find(status);
    return std::to_string(it == v.Parsed.end() ? 0 : it->second);
  };
  std::string t = "\ntrevok: " + std::to_string(v.Total) + " tests parsed (" + count("passed") + " passed, " +
                  count("failed") + " failed, " + count("skipped") + " skipped)";
  for (const auto& e : v.Errors) t += "\n  error: " + firstLine(e);
  t += '\n';
  if (!v.Reply) {
    // DryRun is tested before Recorded, so a dry run gets its table whatever Recorded says.
    t += "trevok: nothing to upload\n";
  } else if (v.Reply->DryRun) {
    writeDryRun(t, *v.Reply);
  } else if (v.Reply->Recorded) {
    writeRecorded(t, *v.Reply);
  } else {
    t += "trevok: no active campaign \u2014 results not recorded\n";
    writeUnmatched(t, *v.Reply);
  }
  out.write(t.data(), static_cast<std::streamsize>(t.size()));
}

}  // namespace trevok::render
