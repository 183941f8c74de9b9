// A test run in JSON: its body written as text straight from the record, and the server's
// answer (an outcome for every test) read by simdjson's on-demand parser, or declined for
// the general reader as list answers are.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "client/ondemand_fields.h"
#include "client/records.h"

namespace trevok::client {

namespace {

using namespace detail;        // the field lists
using namespace detail::fast;  // the reader's own helpers
namespace od = simdjson::ondemand;

// The same for the answer to a submitted test run.
class TestRunAnswer {
 public:
  TestRunAnswer(const std::string& body, TestRunReport& out) : body_(body), out_(out) {}

  bool read() {
    if (hasSurrogateEscape(body_)) return false;
    thread_local od::parser parser;
    std::optional<simdjson::padded_string> copy;
    if (iterateAnswer(parser, body_, copy, doc_)) return false;
    TestRunReport record;
    if (!pass(record)) return false;
    out_ = std::move(record);
    return true;
  }

 private:
  // One reading of the envelope.
  bool pass(TestRunReport& record) {
    od::object envelope;
    if (doc_.get_object().get(envelope)) return false;
    int dataKeys = 0;
    bool null = true;
    auto readData = [&](std::string_view key, od::value& value) {
      if (key != "data") return valid(value);
      // A later "data" replaces the first whole: left to the general reader.
      if (++dataKeys > 1) return false;
      od::json_type type;
      if (value.is_null().get(null)) return false;
      if (null) return true;
      return !value.type().get(type) && type == od::json_type::object && readReport(value, record);
    };
    if (!eachField(envelope, readData)) return false;
    const char* rest = nullptr;
    if (doc_.current_location().get(rest) != simdjson::OUT_OF_BOUNDS || dataKeys != 1) return false;
    if (null) record = TestRunReport{};  // data null: the destination keeps its zero value
    return true;
  }

  bool readReport(od::value v, TestRunReport& record) {
    int resultKeys = 0;
    return eachField(v, [&](std::string_view key, od::value& value) {
      if (key != "results") {
        Matcher m{key, value};
        fields(record, m);
        return m.ok && (m.found || valid(value));
      }
      if (++resultKeys > 1) return false;  // as for "data"
      bool null = false;
      if (value.is_null().get(null)) return false;
      if (null) return true;
      od::array items;
      if (value.get_array().get(items)) return false;
      TestRunOutcome outcome{};  // one record for all, its texts' room kept between them
      for (auto e : items) {
        od::value item;
        // NOLINTNEXTLINE(performance-move-const-arg): get is &&-qualified
        if (std::move(e).get(item) || item.is_null().get(null)) return false;
        Reset reset;
        fields(outcome, reset);
        od::json_type type;
        if (!null && (item.type().get(type) || type != od::json_type::object)) return false;
        if (!null && !decode(item, outcome)) return false;
        record.Results.push_back(std::move(outcome));
      }
      return true;
    });
  }

  const std::string& body_;
  TestRunReport& out_;
  od::document doc_;
};

void putText(std::string& out, std::string_view key, std::string_view value, bool always = false) {
  if (value.empty() && !always) return;
  out += key;
  text::appendJSONString(out, value);
}

void putHead(std::string& out, const TestRun& run) {
  putText(out, "{\"source\":", run.Source, true);
  putText(out, ",\"campaign_id\":", run.CampaignID);
  putText(out, ",\"environment\":", run.Environment);
  putText(out, ",\"revision\":", run.Revision);
  putText(out, ",\"branch\":", run.Branch);
  if (run.DryRun) out += ",\"dry_run\":true";
  out += ",\"results\":[";
}

}  // namespace

std::string encodeTestRunHead(const TestRun& run) {
  std::string out;
  putHead(out, run);
  return out;
}

void appendTestRunResult(std::string& out, std::string_view identifier, std::string_view status,
                         std::string_view output, int64_t durationMS, bool first) {
  putText(out, first ? "{\"test_identifier\":" : ",{\"test_identifier\":", identifier, true);
  putText(out, ",\"status\":", status, true);
  putText(out, ",\"output\":", output);
  if (durationMS != 0) {
    out += ",\"duration_ms\":";
    out += std::to_string(durationMS);
  }
  out += '}';
}

void appendTestRunResult(std::string& out, const TestRunResult& r, bool first) {
  appendTestRunResult(out, r.TestIdentifier, r.Status, r.Output, r.DurationMS, first);
}

std::string encodeTestRun(const TestRun& run) {
  size_t size = 128 + run.Source.size() + run.CampaignID.size() + run.Environment.size() + run.Revision.size() +
                run.Branch.size();
  for (const auto& r : run.Results) size += 80 + r.TestIdentifier.size() + r.Status.size() + r.Output.size();
  std::string out;
  out.reserve(size + size / 8);  // room for escapes, so that the text is rarely moved
  putHead(out, run);
  for (size_t i = 0; i < run.Results.size(); ++i) appendTestRunResult(out, run.Results[i], i == 0);
  out += "]}";
  return out;
}

bool readTestRunAnswer(const std::string& body, TestRunReport& out) { return TestRunAnswer(body, out).read(); }

}  // namespace trevok::client
