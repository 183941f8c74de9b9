#include "ops/utest.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <utility>

#include "base/quote.h"
#include "base/text.h"
#include "client/client.h"
#include "client/testrun_upload.h"
#include "ops/session.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/stream.h"

namespace trevok::ops {

std::string ReportsRead::source() const {
  std::vector<std::string> seen;
  for (const auto& f : Formats) {
    std::string s = ingest::Source(f);
    if (std::find(seen.begin(), seen.end(), s) == seen.end()) seen.push_back(s);
  }
  return text::join(seen, "+");
}

namespace {

// Parses one report from in under its name; a read error of the input is reported as it
// is, a parse error with the report's name in front.
void parseInto(ReportsRead& p, std::istream& in, const platform::InputCopy& source, const std::string& name,
               const ReportInput& f, const ingest::FormatResultSink& each) {
  ingest::ParseResult r;
  try {
    r = ingest::Parse(in, f.Format, f.IdentifierStyle, each);
  } catch (const Error& e) {
    if (source.readError()) throw usageErr(*source.readError());
    throw usageErr(Error::wrap(e, name + ": "));
  }
  if (source.readError()) throw usageErr(*source.readError());
  p.Formats.push_back(std::move(r.Format));
  for (auto& e : r.Report.Errors) p.Errors.push_back(std::move(e));
}

// The first non-blank value of the environment variables, trimmed; "" when none has one.
std::string firstEnv(const IO& io, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string v = text::trim(io.Getenv ? io.Getenv(name) : std::string());
    if (!v.empty()) return v;
  }
  return "";
}

// The trimmed output of a git command run in the working directory, or "" when git is
// missing, the directory is no repository, or git fails or takes more than 5 seconds.
std::string git(const IO& io, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  auto out = platform::runForOutput(args, io.Cwd, std::chrono::seconds(5));
  return out ? text::trim(*out) : std::string();
}

std::string revisionOf(const IO& io, const TestRunInput& in) {
  if (!in.Revision.empty()) return in.Revision;
  std::string r = firstEnv(
      io, {"GITHUB_SHA", "CI_COMMIT_SHA", "BUILD_SOURCEVERSION", "BITBUCKET_COMMIT", "CIRCLE_SHA1", "GIT_COMMIT"});
  return r.empty() ? git(io, {"rev-parse", "HEAD"}) : r;
}

std::string branchOf(const IO& io, const TestRunInput& in) {
  if (!in.Branch.empty()) return in.Branch;
  std::string b = firstEnv(io, {"GITHUB_HEAD_REF", "GITHUB_REF_NAME", "CI_COMMIT_REF_NAME", "BUILD_SOURCEBRANCHNAME",
                                "BITBUCKET_BRANCH", "CIRCLE_BRANCH", "GIT_BRANCH"});
  if (!b.empty()) return b;
  b = git(io, {"rev-parse", "--abbrev-ref", "HEAD"});
  return b == "HEAD" ? std::string() : b;  // a detached checkout
}

TestRunReply replyView(client::TestRunReport&& r) {
  TestRunReply v;
  v.Recorded = r.Recorded;
  v.DryRun = r.DryRun;
  if (r.Campaign) v.Campaign = CampaignName{std::move(r.Campaign->ID), std::move(r.Campaign->Name)};
  v.Environment = std::move(r.Environment);
  v.Summary = std::move(r.Summary);
  v.Results.reserve(r.Results.size());
  for (auto& o : r.Results) {
    v.Results.push_back(TestOutcome{std::move(o.TestIdentifier), o.Reported, std::move(o.Status), std::move(o.Outcome),
                                    std::move(o.TestCaseID), std::move(o.ResultID), std::move(o.PreviousStatus),
                                    std::move(o.DefectID), std::move(o.DefectIdentifier), std::move(o.Defect)});
  }
  return v;
}

}  // namespace

ReportsRead ReadReports(const IO& io, const ReportInput& in, const ingest::FormatResultSink& each) {
  if (std::find(ingest::Formats.begin(), ingest::Formats.end(), in.Format) == ingest::Formats.end()) {
    std::vector<std::string> names(ingest::Formats.begin(), ingest::Formats.end());
    throw usageErr("unknown --format " + quote(in.Format) + " (use " + text::join(names, ", ") + ")");
  }
  if (in.IdentifierStyle != "package" && in.IdentifierStyle != "name") {
    throw usageErr("--identifier-style must be \"package\" or \"name\"");
  }
  ReportsRead p;
  if (in.Files.empty()) {
    const bool direct = io.StdinFD >= 0;
    platform::InputCopy source(io.StdinFD, direct ? nullptr : io.Stdin, in.Copy ? io.Stdout : nullptr, "stdin");
    std::istream stream(&source);
    parseInto(p, stream, source, "stdin", in, each);
    p.CopyLost = source.copyLost();
    return p;
  }
  for (const auto& name : in.Files) {
    const std::string path = platform::joinPath(io.Cwd, name);
    std::optional<platform::InputFile> file;
    try {
      file.emplace(path);
    } catch (const Error& e) {
      throw usageErr(e);
    }
    platform::InputCopy source(file->fd(), nullptr, nullptr, path);
    std::istream stream(&source);
    parseInto(p, stream, source, name, in, each);
  }
  return p;
}

UtestView RecordTestRun(Session& s, const Ctx& ctx, const IO& io, const TestRunInput& in, size_t streamFrom) {
  UtestView v;
  v.Parsed = {{"passed", 0}, {"failed", 0}, {"skipped", 0}};
  bool located = false;
  auto locate = [&] {  // revision and branch, once
    if (located) return;
    located = true;
    v.Revision = revisionOf(io, in);
    v.Branch = branchOf(io, in);
  };
  std::string source;  // of the reports read so far
  std::string campaignID;
  // Only a single report whose run goes to the active campaign can go out while it is
  // read: a campaign named is looked up once the reports have been read, and the source of
  // several reports is known at the end.
  const bool mayStream = in.Reports.Files.empty() && in.Campaign.empty();
  client::TestRunUpload upload(
      *s.C, ctx, s.ProductID,
      [&] {
        locate();
        return client::TestRun{.Source = source,
                               .CampaignID = campaignID,
                               .Environment = in.Environment,
                               .Revision = v.Revision,
                               .Branch = v.Branch,
                               .DryRun = in.DryRun,
                               .Results = {}};
      },
      mayStream ? streamFrom : 0);
  ReportsRead p = ReadReports(io, in.Reports, [&](const std::string& format, ingest::report::Result&& r) {
    source = ingest::Source(format);
    ++v.Parsed[r.Status];
    ++v.Total;
    v.Failed = v.Failed || r.Status == "failed";
    upload.add({std::move(r.Identifier), std::move(r.Status), std::move(r.Output), r.DurationMS});
  });
  v.Format = text::join(p.Formats, ",");
  source = p.source();
  locate();
  if (!in.Campaign.empty()) campaignID = s.CampaignID(ctx, in.Campaign);
  v.Failed = v.Failed || !p.Errors.empty();
  v.Errors = std::move(p.Errors);
  v.CopyLost = p.CopyLost;
  if (upload.count() > 0) v.Reply = replyView(upload.finish());
  return v;
}

}  // namespace trevok::ops
