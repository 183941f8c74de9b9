// Test runs: the automated results of one run, matched to automatic test cases by test
// identifier and recorded in a testing campaign (the README's "Test runs" has the rules).
//
// Stored relations: a campaign's `test_case_ids` (its scope; absent: every test case),
// a test case's `environments` (a test case that names any needs the run's environment).
// Results are the product's `results` list, keyed by campaign, test case and environment.
//
// A run may carry a hundred thousand results. Its body is read as it arrives (RunIntake):
// the fields before "results" as soon as that key shows, each result once it is complete,
// and what the store holds for each test identifier is looked up meanwhile (RunPrep). When
// the last byte is in, ingest only compares the statuses, writes the store and the answer.
// A body that does not fit that reading is prepared whole at the end, by the same RunPrep.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

const std::string kPending = "pending";  // the status of a test case without a result
constexpr std::array<std::string_view, 6> kStatuses = {"passed", "failed", "skipped", "blocked", "retest", "pending"};
constexpr size_t kNone = static_cast<size_t>(-1);
std::atomic<long long> preparedOnArrival{0};

namespace dom = simdjson::dom;

// A run's body is read with simdjson: the general JSON reader would take seconds over a
// large one. The same rules as the other routes: a field that is absent or null is not
// given, one of another type is a 400 naming it.
namespace field {

std::optional<dom::element> get(dom::object o, const char* key) {
  dom::element e;
  if (o.at_key(key).get(e) || e.is_null()) return std::nullopt;
  return e;
}
// name(key) names the field in an error.
template <class Name>
std::optional<std::string_view> text(dom::object o, const char* key, Name&& name) {
  auto e = get(o, key);
  if (!e) return std::nullopt;
  std::string_view s;
  if (e->get_string().get(s)) badRequest(name(key) + " must be a text");
  return s;
}
std::optional<std::string> text(dom::object o, const char* key) {
  auto s = text(o, key, [](const char* k) { return std::string(k); });
  return s ? std::optional<std::string>(*s) : std::nullopt;
}
std::optional<bool> flag(dom::object o, const char* key) {
  auto e = get(o, key);
  if (!e) return std::nullopt;
  bool b = false;
  if (e->get_bool().get(b)) badRequest(std::string(key) + " must be true or false");
  return b;
}
template <class Name>
void integer(dom::object o, const char* key, Name&& name) {
  auto e = get(o, key);
  if (e && !e->is_int64()) badRequest(name(key) + " must be an integer");
}

}  // namespace field

// The outcomes, in the order the summary names them.
enum Outcome : size_t {
  DefectsCreated,
  DefectsReused,
  EnvironmentRequired,
  NoCampaign,
  NotInCampaign,
  Unchanged,
  UnknownTestCase,
  Updated,
  kOutcomes
};
constexpr std::array<std::string_view, kOutcomes> kOutcomeNames = {
    "defects_created", "defects_reused", "environment_required", "no_campaign",
    "not_in_campaign", "unchanged",      "unknown_test_case",    "updated"};

// A stored text without a copy; empty when missing or not a text.
const std::string& textRef(const json& obj, const char* key) {
  static const std::string none;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get_ref<const std::string&>() : none;
}

// A stored value of an object, or null; unlike Store::items it never adds the key.
json* member(json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}
const json& listOf(json& product, const char* key) {
  static const json none = json::array();
  const json* list = member(product, key);
  return list && list->is_array() ? *list : none;
}

struct Environment {
  std::string id;
  std::string name;
};

// Texts that stay put (stored texts, or texts in a run's arena) to positions, for the
// lookups of a large run: open addressing with each slot's hash kept, in one block, so a
// lookup mostly costs one cache miss. Like a map's emplace, a key added twice keeps its
// first position.
class TextIndex {
 public:
  void reserve(size_t n) {
    if (n * 2 > slots_.size()) rehash(n * 2);
  }
  size_t find(std::string_view key) const {
    if (slots_.empty()) return kNone;
    const size_t h = std::hash<std::string_view>{}(key);
    for (size_t i = h & mask();; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.value == kNone) return kNone;
      if (s.hash == h && s.key == key) return s.value;
    }
  }
  bool contains(std::string_view key) const { return find(key) != kNone; }
  // The key's position: the one given when it is new.
  size_t emplace(std::string_view key, size_t value) {
    if ((used_ + 1) * 2 > slots_.size()) rehash(std::max<size_t>(16, slots_.size() * 2));
    const size_t h = std::hash<std::string_view>{}(key);
    for (size_t i = h & mask();; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.value == kNone) {
        s = Slot{key, h, value};
        ++used_;
        return value;
      }
      if (s.hash == h && s.key == key) return s.value;
    }
  }

 private:
  struct Slot {
    std::string_view key;
    size_t hash = 0;
    size_t value = kNone;  // kNone: an empty slot
  };
  size_t mask() const { return slots_.size() - 1; }
  void rehash(size_t atLeast) {
    size_t size = 16;
    while (size < atLeast) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.value == kNone) continue;
      size_t i = s.hash & mask();
      while (slots_[i].value != kNone) i = (i + 1) & mask();
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;  // a power of two of them, at most half used
  size_t used_ = 0;
};

// The results of one test identifier in the run, and what the store holds for it. Views
// are of stored texts (which never move, even when the list holding their item grows) or
// of texts in the run's arena (RunPrep), so that a group needs no destructor.
struct Group {
  std::string_view identifier;
  std::string_view identifierJson;  // as the answer writes it
  long long reported = 0;
  std::string_view status;  // "failed" when any result failed, else the last one's
  std::string_view output;  // of the first failed result

  Outcome outcome = UnknownTestCase;  // unless compared
  bool compared = false;              // the outcome is unchanged or updated, by the stored status
  std::string_view testCaseID, resultID;
  std::string_view idsJson;          // the answer's test_case_id and result_id as far as known
  size_t stored = kNone;             // the stored result, by position in the results
  std::string_view was;              // its status, or pending without one
  json* storedExecutedAt = nullptr;  // its executed_at, when it is a text
  size_t openDefect = kNone;         // the first open defect linked to the test case, by position
};

// The campaign a run goes to: the named one (404 when unknown, 409 when closed), else the
// first active one, else none.
json* campaignOf(json& product, dom::object body) {
  json* campaigns = member(product, "campaigns");
  if (!campaigns || !campaigns->is_array()) campaigns = nullptr;
  std::string id = field::text(body, "campaign_id").value_or("");
  if (!id.empty()) {
    json* named = campaigns ? Store::byId(*campaigns, id) : nullptr;
    if (!named) notFound("campaign " + id + " not found");
    if (text(*named, "status") == "closed") conflict("campaign " + text(*named, "name") + " is closed");
    return named;
  }
  if (campaigns)
    for (auto& camp : *campaigns)
      if (text(camp, "status") == "active") return &camp;
  return nullptr;
}

// The indexes a run looks its groups up in: over the product's test cases and defects,
// and the results of one campaign in one environment. Building them takes longer than
// most runs' lookups, so the store keeps the last ones: they hold while its count of
// changes is the one they record, and ingest carries them over its own call when it added
// nothing to the lists they index. They hold views of stored texts (which never move, even
// when the list holding their item grows) and positions in the lists.
struct RunIndexes : StoreCache {
  // What they were made for.
  std::uint64_t changes = 0;
  const json* product = nullptr;
  const json* campaign = nullptr;
  std::string environmentID;
  bool unknownEnvironment = false;  // a name not known yet: no results in it

  // What a run needs of an automatic test case, worked out once.
  struct CaseFacts {
    std::string_view identifier;  // its test identifier, in identifiersText
    size_t identifierBegin = 0;
    std::string_view id;
    bool environments = false;  // it names the environments it runs in
    bool inScope = false;       // of the campaign
    size_t existing = kNone;    // its result in the campaign and environment, by position
    std::string_view resultID;  // that result's ID
    // Its status and executed_at, where it had them (stored values keep their place while
    // the result is not replaced, and replacing it is a change of the store).
    const json* status = nullptr;
    json* executedAt = nullptr;
    size_t openDefect = kNone;  // the first open defect linked to it, by position
    // test_case_id and result_id as the answer writes them, in idsText: where they begin,
    // where the test_case_id part ends, where they end.
    size_t idsBegin = 0, caseIdsEnd = 0, idsEnd = 0;
  };
  TextIndex automatic;  // the automatic test cases by test identifier, to their facts
  std::vector<CaseFacts> facts;
  // Their identifiers one after another, read in the order of a run's results, which is
  // mostly the order of the test cases.
  std::string identifiersText;
  // The answer's texts of all the test cases in one block: a run reads them in the order of
  // its report, which is mostly the order of the test cases.
  std::string idsText;
  std::string_view ids(const CaseFacts& f, bool withResult) const {
    return std::string_view(idsText).substr(f.idsBegin, (withResult ? f.idsEnd : f.caseIdsEnd) - f.idsBegin);
  }

  static constexpr const char* kCacheName = "test-runs";

  // The store's indexes when they hold for these, else new ones, kept in the store.
  static std::shared_ptr<RunIndexes> of(Store& store, json& product, json* campaign, const Environment& env);
  bool holdFor(const Store& store, const json& product, const json* campaign, const Environment& env) const {
    return changes == store.changes() && this->product == &product && this->campaign == campaign &&
           environmentID == env.id && unknownEnvironment == (env.id.empty() && !env.name.empty());
  }
};

std::shared_ptr<RunIndexes> RunIndexes::of(Store& store, json& product, json* campaign, const Environment& env) {
  std::shared_ptr<StoreCache>& kept = store.cache(kCacheName);
  if (auto held = std::dynamic_pointer_cast<RunIndexes>(kept); held && held->holdFor(store, product, campaign, env))
    return held;
  auto x = std::make_shared<RunIndexes>();
  x->changes = store.changes();
  x->product = &product;
  x->campaign = campaign;
  x->environmentID = env.id;
  x->unknownEnvironment = env.id.empty() && !env.name.empty();

  // The campaign's test case IDs (all test cases when it names none), its results in the
  // environment by test case ID, and the first open defect linked to each test case.
  TextIndex scope, existing, openDefects;
  bool scoped = false;
  if (campaign) {
    const json* ids = member(*campaign, "test_case_ids");
    scoped = ids && ids->is_array();
    if (scoped) {
      scope.reserve(ids->size());
      for (const auto& id : *ids)
        if (id.is_string()) scope.emplace(id.get_ref<const std::string&>(), 0);
    }
  }
  const json& results = listOf(product, "results");
  if (campaign && !x->unknownEnvironment) {
    const std::string& campaignID = textRef(*campaign, "id");
    existing.reserve(results.size());
    for (size_t i = 0; i < results.size(); ++i)
      if (textRef(results[i], "campaign_id") == campaignID && textRef(results[i], "environment_id") == env.id)
        existing.emplace(textRef(results[i], "test_case_id"), i);
  }
  // Open: not archived, the status not closed.
  const json& defects = listOf(product, "defects");
  for (size_t i = 0; i < defects.size(); ++i) {
    const json& d = defects[i];
    if (flag(d, "archived") || Store::closedStatus(product, text(d, "status_id"))) continue;
    const json* links = d.is_object() && d.contains("links") ? &d["links"] : nullptr;
    if (!links || !links->is_array()) continue;
    for (const auto& l : *links)
      if (text(l, "target_type") == "test_case") openDefects.emplace(textRef(l, "target_id"), i);
  }

  const json& cases = listOf(product, "test_cases");
  x->automatic.reserve(cases.size());
  for (const json& tc : cases) {
    if (textRef(tc, "execution_mode") != "automatic" || textRef(tc, "test_identifier").empty()) continue;
    // The first test case of an identifier is the one its results go to.
    if (x->automatic.emplace(textRef(tc, "test_identifier"), x->facts.size()) != x->facts.size()) continue;
    CaseFacts& f = x->facts.emplace_back();
    f.identifierBegin = x->identifiersText.size();
    x->identifiersText += textRef(tc, "test_identifier");
    f.id = textRef(tc, "id");
    f.idsBegin = x->idsText.size();
    const auto envs = tc.find("environments");
    f.environments = envs != tc.end() && envs->is_array() && !envs->empty();
    f.inScope = !scoped || scope.contains(f.id);
    if (!f.id.empty()) {
      x->idsText += ",\"test_case_id\":";
      appendJsonText(x->idsText, f.id);
    }
    f.caseIdsEnd = x->idsText.size();
    if (campaign) {
      f.existing = existing.find(f.id);
      if (f.existing != kNone) {
        json& stored = (*member(product, "results"))[f.existing];  // there, since it holds this one
        f.resultID = textRef(stored, "id");
        f.status = member(stored, "status");
        f.executedAt = member(stored, "executed_at");
      }
      if (!f.resultID.empty()) {
        x->idsText += ",\"result_id\":";
        appendJsonText(x->idsText, f.resultID);
      }
      f.openDefect = openDefects.find(f.id);
    }
    f.idsEnd = x->idsText.size();
  }
  const std::string_view identifiers = x->identifiersText;
  for (size_t i = 0; i < x->facts.size(); ++i) {
    const size_t end = i + 1 < x->facts.size() ? x->facts[i + 1].identifierBegin : identifiers.size();
    x->facts[i].identifier = identifiers.substr(x->facts[i].identifierBegin, end - x->facts[i].identifierBegin);
  }
  kept = x;
  return x;
}

// Everything of a run that can be worked out before the store changes: its fields, its
// results grouped by test identifier in the order of their first result, and for each
// group the lookups in the store. It only reads the store; its checks throw the 400s in
// the order of the body (the fields before the results, then each result), and keeps the
// campaign's and the environment's failures for later: they come after the results'.
class RunPrep {
 public:
  RunPrep(Store& store, json& product) : store_(store), product_(product) {}
  RunPrep(const RunPrep&) = delete;
  RunPrep& operator=(const RunPrep&) = delete;

  // The fields besides the results.
  void fields(dom::object body);
  // The next result.
  void result(dom::element r);
  // The whole body.
  void all(const std::string& text);

  json& product() const { return product_; }
  bool dryRun() const { return dryRun_; }
  json* campaign() const { return campaign_; }
  const std::optional<ApiFailure>& later() const { return later_; }
  const std::string& environmentRef() const { return environmentRef_; }
  // The run's environment; an empty ID with a name: one not known yet.
  const Environment& environment() const { return env_; }
  std::pmr::deque<Group>& groups() { return groups_; }
  // The run's indexes hold past the call that prepared it, when it added nothing to the
  // lists they index (the store counts the call as a change once it returns).
  void carryIndexes() {
    if (indexes_ && indexes_->changes == store_.changes()) indexes_->changes = store_.changes() + 1;
  }

 private:
  // The automatic test case of a test identifier, by its place in the indexes' facts; kNone
  // for none (or without indexes).
  size_t factOf(std::string_view id);
  // What the store holds for a new group, whose automatic test case is the fact at at.
  void lookUp(Group& g, size_t at);
  std::string_view keep(std::string_view text);  // a copy in the arena

  // Everything of the run below lives in the arena, given back at once when it is done: a
  // run of a hundred thousand results would otherwise take as long to free as to answer.
  std::pmr::monotonic_buffer_resource arena_{1 << 20};
  std::string scratch_;
  Store& store_;
  json& product_;
  bool dryRun_ = false;
  json* campaign_ = nullptr;
  std::optional<ApiFailure> later_;
  std::string environmentRef_;
  Environment env_;
  size_t seen_ = 0;  // results read

  // Groups never move (a deque), so the index can key on their identifiers. It holds the
  // groups of test identifiers without an automatic test case; the others are found by
  // their test case's fact.
  std::pmr::deque<Group> groups_{&arena_};
  TextIndex index_;
  std::pmr::vector<size_t> groupOfFact_{&arena_};  // kNone: no result yet
  // Results mostly come in the order of the test cases: the fact after the last one found
  // is the first tried, before the index.
  size_t nextFact_ = 0;

  std::shared_ptr<RunIndexes> indexes_;
};

void RunPrep::fields(dom::object body) {
  std::string source = field::text(body, "source").value_or("");
  if (trim(source).empty()) badRequest("source is required");
  dryRun_ = field::flag(body, "dry_run").value_or(false);
  field::text(body, "revision");
  field::text(body, "branch");
  try {
    campaign_ = campaignOf(product_, body);
    environmentRef_ = field::text(body, "environment").value_or("");
  } catch (const ApiFailure& f) {
    later_ = f;
    return;
  }

  // The environment by ID or by name in any letter case.
  if (!environmentRef_.empty()) {
    env_ = {"", environmentRef_};
    for (const auto& e : listOf(product_, "runtime_environments"))
      if (text(e, "id") == environmentRef_ || lower(text(e, "name")) == lower(environmentRef_)) {
        env_ = {text(e, "id"), text(e, "name")};
        break;
      }
  }

  indexes_ = RunIndexes::of(store_, product_, campaign_, env_);
  groupOfFact_.assign(indexes_->facts.size(), kNone);
}

size_t RunPrep::factOf(std::string_view id) {
  if (!indexes_) return kNone;
  const auto& facts = indexes_->facts;
  if (nextFact_ < facts.size() && facts[nextFact_].identifier == id) return nextFact_++;
  const size_t at = indexes_->automatic.find(id);
  if (at != kNone) nextFact_ = at + 1;
  return at;
}

void RunPrep::result(dom::element r) {
  const size_t i = seen_++;
  auto at = [i](const char* key) { return "results[" + std::to_string(i) + "]" + (key ? "." : "") + (key ? key : ""); };
  dom::object o;
  if (r.get_object().get(o)) badRequest(at(nullptr) + " must be an object");
  std::string_view id = field::text(o, "test_identifier", at).value_or("");
  std::string_view status = field::text(o, "status", at).value_or("");
  field::integer(o, "duration_ms", at);
  std::string_view output = field::text(o, "output", at).value_or("");
  if (id.find_first_not_of(" \t\r\n") == std::string_view::npos) badRequest(at("test_identifier") + " is required");
  auto known = std::find(kStatuses.begin(), kStatuses.end(), status);
  if (known == kStatuses.end()) badRequest(at("status") + " must be a result status, not " + std::string(status));
  status = *known;  // a view that outlives the parser's

  const size_t fact = factOf(id);
  size_t found = fact == kNone ? index_.find(id) : groupOfFact_[fact];
  if (found == kNone) {
    Group& g = groups_.emplace_back();
    g.identifier = keep(id);
    scratch_.clear();
    appendJsonText(scratch_, id);
    g.identifierJson = keep(scratch_);
    found = groups_.size() - 1;
    if (fact == kNone) {
      index_.emplace(g.identifier, found);
    } else {
      groupOfFact_[fact] = found;
    }
    if (!later_) lookUp(g, fact);
  }
  Group& g = groups_[found];
  ++g.reported;
  if (status == "failed" && g.status != "failed") g.output = keep(output);
  if (g.status != "failed") g.status = status;
}

std::string_view RunPrep::keep(std::string_view text) {
  if (text.empty()) return {};
  char* at = static_cast<char*>(arena_.allocate(text.size(), 1));
  std::copy(text.begin(), text.end(), at);
  return {at, text.size()};
}

void RunPrep::lookUp(Group& g, size_t at) {
  const RunIndexes& x = *indexes_;
  if (at == kNone) return;  // unknown_test_case
  const RunIndexes::CaseFacts& f = x.facts[at];
  g.testCaseID = f.id;
  if (!campaign_) {
    g.outcome = NoCampaign;
  } else if (!f.inScope) {
    g.outcome = NotInCampaign;
  } else if (env_.name.empty() && f.environments) {
    g.outcome = EnvironmentRequired;
  } else {
    g.compared = true;
    g.was = kPending;
    if (f.existing != kNone) {
      g.stored = f.existing;
      g.resultID = f.resultID;
      const json* status = f.status;
      json* executedAt = f.executedAt;
      if (!status || !executedAt) {  // a run since may have added them
        json& stored = (*member(product_, "results"))[f.existing];
        if (!status) status = member(stored, "status");
        if (!executedAt) executedAt = member(stored, "executed_at");
      }
      // Read now: a run that changed it may have kept the indexes.
      g.was = keep(status && status->is_string() ? std::string_view(status->get_ref<const std::string&>()) : "");
      if (executedAt && executedAt->is_string()) g.storedExecutedAt = executedAt;
    }
    g.openDefect = f.openDefect;
    g.idsJson = x.ids(f, true);
    return;
  }
  // Outcomes without a comparison name the test case only.
  g.idsJson = x.ids(f, false);
}

void RunPrep::all(const std::string& text) {
  thread_local dom::parser parser;
  dom::element doc;
  dom::object body;
  if (parser.parse(text).get(doc)) badRequest("the request body is not valid JSON");
  if (doc.get_object().get(body)) badRequest("the request body must be a JSON object");
  fields(body);
  auto list = field::get(body, "results");
  dom::array results;
  if (!list || list->get_array().get(results)) badRequest("results must be a list");
  for (dom::element r : results) result(r);
}

// A run's body read as it arrives: the bytes before the "results" key are read as the
// fields once that key shows (they and an empty list of results make a body of their own),
// then each element of the results as soon as the comma or bracket after it is in. The
// structure between them is checked here and each piece by simdjson, so that a body read
// this way is valid JSON as a whole. Anything out of the ordinary makes it give up: a field
// after the results, a key written with escapes, text that is not JSON, a failed check (its
// 400 must wait for the rest of the body: a body that is not JSON is answered as such),
// a store changed meanwhile. ingest then prepares the run from the whole body.
class RunIntake : public BodyIntake {
 public:
  RunIntake(Store& store, json& product) : store_(store), changes_(store.changes()), prep_(store, product) {}

  void feed(const std::string& body) override;
  void finish(const std::string& /*body*/) override {
    if (stage_ != Stage::Done) giveUp();
  }

  // The run prepared for this call, or null.
  RunPrep* ready(const Call& c) {
    if (stage_ != Stage::Done || store_.changes() != changes_ || c.product != &prep_.product()) return nullptr;
    return &prep_;
  }

 private:
  enum class Stage {
    Start,    // before the body's "{"
    Fields,   // the fields before "results"
    Colon,    // after the "results" key
    List,     // before its "["
    Results,  // its elements
    Close,    // after its "]"
    Done,     // after the body's "}"
    GaveUp,
  };

  void giveUp() { stage_ = Stage::GaveUp; }
  void readFields(const std::string& body, size_t keyAt);
  void readResult(const std::string& body, size_t end);
  template <class Step>
  void check(Step&& step) {
    try {
      step();
    } catch (...) {  // a failed check, answered from the whole body
      giveUp();
    }
  }

  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  Store& store_;
  std::uint64_t changes_;
  RunPrep prep_;
  dom::parser parser_;
  std::string piece_;  // one piece with simdjson's padding after it

  Stage stage_ = Stage::Start;
  size_t pos_ = 0;  // the next byte to read
  int depth_ = 0;   // of objects and lists open
  bool inText_ = false, escaped_ = false;
  // In the fields: whether the next text is a key, and the key being read.
  bool keyNext_ = false, inKey_ = false, keyEscaped_ = false;
  size_t keyAt_ = 0;
  // In the results: where the element being read begins (kNone: none yet), and whether
  // the last one was followed by a comma.
  size_t elementAt_ = kNone;
  bool afterComma_ = false;
};

void RunIntake::feed(const std::string& body) {
  if (stage_ == Stage::GaveUp) return;
  if (store_.changes() != changes_) return giveUp();
  const char* s = body.data();
  const size_t n = body.size();
  size_t quote = kNone;  // the next '"' from where a text was last searched, n when none
  for (; pos_ < n && stage_ != Stage::GaveUp; ++pos_) {
    if (inText_ && !escaped_) {
      // Texts are most of a body: on to the next quote or backslash in bulk.
      if (quote == kNone || quote < pos_) {
        const void* q = std::memchr(s + pos_, '"', n - pos_);
        quote = q ? static_cast<size_t>(static_cast<const char*>(q) - s) : n;
      }
      const void* b = std::memchr(s + pos_, '\\', quote - pos_);
      pos_ = b ? static_cast<size_t>(static_cast<const char*>(b) - s) : quote;
      if (pos_ == n) break;
    }
    const char c = s[pos_];
    if (inText_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
        keyEscaped_ = keyEscaped_ || inKey_;
      } else if (c == '"') {
        inText_ = false;
        if (inKey_) {
          inKey_ = false;
          std::string_view key(s + keyAt_ + 1, pos_ - keyAt_ - 1);
          if (keyEscaped_) return giveUp();  // the key might spell "results"
          if (key == "results") {
            readFields(body, keyAt_);
            if (stage_ != Stage::GaveUp) stage_ = Stage::Colon;
          }
        }
      }
      continue;
    }
    switch (stage_) {
      case Stage::Start:
        if (c == '{') {
          stage_ = Stage::Fields;
          depth_ = 1;
          keyNext_ = true;
        } else if (!blank(c)) {
          return giveUp();
        }
        continue;
      case Stage::Fields:
        // Only the keys of the body's own object matter; simdjson checks the rest.
        if (c == '"') {
          inText_ = true;
          if (depth_ == 1 && keyNext_) {
            inKey_ = true;
            keyEscaped_ = false;
            keyAt_ = pos_;
            keyNext_ = false;
          }
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if (c == '}' || c == ']') {
          if (--depth_ <= 0) return giveUp();  // a body without "results"
        } else if (c == ',' && depth_ == 1) {
          keyNext_ = true;
        }
        continue;
      case Stage::Colon:
        if (c == ':')
          stage_ = Stage::List;
        else if (!blank(c))
          return giveUp();
        continue;
      case Stage::List:
        if (c == '[') {
          stage_ = Stage::Results;
          depth_ = 2;
        } else if (!blank(c)) {
          return giveUp();  // not a list
        }
        continue;
      case Stage::Results:
        if (elementAt_ == kNone) {
          if (blank(c)) continue;
          if (c == ']' && !afterComma_) {
            stage_ = Stage::Close;
            depth_ = 1;
            continue;
          }
          if (c == ',' || c == ']') return giveUp();
          elementAt_ = pos_;
        }
        if (c == '"') {
          inText_ = true;
        } else if (c == '{' || c == '[') {
          // simdjson takes 1024 levels; a result two levels down must fit in them.
          if (++depth_ > 1000) return giveUp();
        } else if (depth_ == 2 && (c == ',' || c == ']')) {
          readResult(body, pos_);
          if (stage_ == Stage::GaveUp) return;
          elementAt_ = kNone;
          afterComma_ = c == ',';
          if (c == ']') {
            stage_ = Stage::Close;
            depth_ = 1;
          }
        } else if (c == '}' || c == ']') {
          --depth_;
        }
        continue;
      case Stage::Close:
        if (c == '}')
          stage_ = Stage::Done;
        else if (!blank(c))
          return giveUp();  // a field after the results
        continue;
      case Stage::Done:
        if (!blank(c)) return giveUp();
        continue;
      case Stage::GaveUp: return;
    }
  }
}

void RunIntake::readFields(const std::string& body, size_t keyAt) {
  std::string fields = body.substr(0, keyAt) + "\"results\":[]}";
  simdjson::padded_string text(fields);
  dom::element doc;
  dom::object o;
  if (parser_.parse(text).get(doc) || doc.get_object().get(o)) return giveUp();
  check([&] { prep_.fields(o); });
}

void RunIntake::readResult(const std::string& body, size_t end) {
  const size_t size = end - elementAt_;
  piece_.assign(body, elementAt_, size);
  piece_.resize(size + simdjson::SIMDJSON_PADDING);
  dom::element r;
  if (parser_.parse(piece_.data(), size, false).get(r)) return giveUp();
  check([&] { prep_.result(r); });
}

// `,"key":"value"` for each of the given values, written once: the answer to a large run
// names a status and an outcome for every test identifier.
template <size_t N>
std::array<std::string, N> fieldTexts(std::string_view key, const std::array<std::string_view, N>& values) {
  std::array<std::string, N> out;
  for (size_t i = 0; i < N; ++i) {
    out[i] = ",\"" + std::string(key) + "\":";
    appendJsonText(out[i], values[i]);
  }
  return out;
}

void appendText(std::string& out, std::string_view key, std::string_view value, bool omitEmpty = true) {
  if (omitEmpty && value.empty()) return;
  out += ",\"";
  out += key;
  out += "\":";
  appendJsonText(out, value);
}

void appendStatus(std::string& out, std::string_view status) {
  static const auto texts = fieldTexts("status", kStatuses);
  const auto at = std::find(kStatuses.begin(), kStatuses.end(), status);
  if (at == kStatuses.end()) return appendText(out, "status", status, false);
  out += texts[static_cast<size_t>(at - kStatuses.begin())];
}

void appendOutcome(std::string& out, Outcome outcome) {
  static const auto texts = fieldTexts("outcome", kOutcomeNames);
  out += texts[outcome];
}

Reply ingest(Call& c) {
  auto* intake = dynamic_cast<RunIntake*>(c.intake);
  RunPrep* run = intake ? intake->ready(c) : nullptr;
  std::optional<RunPrep> whole;
  if (run) {
    ++preparedOnArrival;
  } else {
    whole.emplace(c.store, *c.product);
    whole->all(c.req.body);
    run = &*whole;
  }
  if (run->later()) throw *run->later();
  const bool dryRun = run->dryRun();
  json* campaign = run->campaign();
  const std::string campaignID = campaign ? text(*campaign, "id") : "";

  // A name not known yet becomes a new runtime environment (in a dry run it stays a name).
  Environment env = run->environment();
  if (env.id.empty() && !env.name.empty() && !dryRun) {
    env.id = c.store.newId();
    Store::items(*c.product, "runtime_environments").push_back({{"id", env.id}, {"name", env.name}});
  }
  const std::string now = c.store.now();
  json& results = Store::items(*c.product, "results");
  json& defects = Store::items(*c.product, "defects");
  const size_t resultsBefore = results.size(), defectsBefore = defects.size();
  // The results and defects this run adds, by test case (two test cases may share an ID).
  TextIndex madeResults, madeDefects;

  std::array<long long, kOutcomes> counts{};
  std::pmr::deque<Group>& groups = run->groups();
  std::string out = "{\"data\":{\"recorded\":";
  out.reserve(groups.size() * 200);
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
  for (Group& g : groups) {
    // Views of stored texts, or of texts of this request.
    Outcome outcome = g.outcome;
    std::string_view resultID = g.resultID, defectID, defectIdentifier, defectNote;
    bool resultIDChanged = false;  // resultID is not the one idsJson names
    std::string previous, newResultID, newDefectID, newDefectIdentifier;
    if (g.compared) {
      size_t at = g.stored;
      std::string_view was = g.was;
      if (at == kNone)
        if (const size_t made = madeResults.find(g.testCaseID); made != kNone) {
          at = made;  // one this run made
          was = textRef(results[at], "status");
          resultID = textRef(results[at], "id");
          resultIDChanged = true;
        }
      if (was == g.status) {
        outcome = Unchanged;
        if (at != kNone && !dryRun) {
          if (g.storedExecutedAt)
            g.storedExecutedAt->get_ref<std::string&>() = now;
          else
            results[at]["executed_at"] = now;
        }
      } else {
        outcome = Updated;
        previous = was;
        json* stored = at == kNone ? nullptr : &results[at];
        if (!dryRun) {
          if (!stored) {
            newResultID = c.store.newId();
            resultID = newResultID;
            resultIDChanged = true;
            results.push_back({{"id", newResultID},
                               {"campaign_id", campaignID},
                               {"test_case_id", std::string(g.testCaseID)},
                               {"environment_id", env.id},
                               {"status", ""},
                               {"defect_id", ""},
                               {"executed_at", ""}});
            stored = &results.back();
            madeResults.emplace(textRef(*stored, "test_case_id"), results.size() - 1);
          }
          (*stored)["status"] = std::string(g.status);
          (*stored)["executed_at"] = now;
          if (g.status != "failed") (*stored)["defect_id"] = "";
        }
        if (g.status == "failed") {
          size_t open = g.openDefect;
          if (open == kNone) open = madeDefects.find(g.testCaseID);
          if (open != kNone) {
            const json& d = defects[open];
            defectID = textRef(d, "id");
            defectIdentifier = textRef(d, "identifier");
            defectNote = dryRun ? "would be reused" : "reused";
            if (!dryRun) ++counts[DefectsReused];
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
                               {"title", "Test fails: " + std::string(g.identifier)},
                               {"description", std::string(g.output)},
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
                                                       {"target_id", std::string(g.testCaseID)}}})},
                               {"assignees", json::array()}});
            madeDefects.emplace(g.testCaseID, defects.size() - 1);
            ++counts[DefectsCreated];
          }
          if (!dryRun) (*stored)["defect_id"] = std::string(defectID);
        }
      }
    }
    ++counts[outcome];
    out += firstResult ? "{" : ",{";
    firstResult = false;
    out += "\"test_identifier\":";
    out += g.identifierJson;
    out += ",\"reported\":";
    out += std::to_string(g.reported);
    appendStatus(out, g.status);
    appendOutcome(out, outcome);
    out += g.idsJson;  // test_case_id, and result_id when one was stored
    if (resultIDChanged) appendText(out, "result_id", resultID);
    appendText(out, "previous_status", previous);
    appendText(out, "defect_id", defectID);
    appendText(out, "defect_identifier", defectIdentifier);
    appendText(out, "defect", defectNote);
    out += '}';
  }
  out += "],\"summary\":{";
  bool first = true;
  for (size_t i = 0; i < kOutcomes; ++i) {
    const bool always = i == Updated || i == Unchanged || i == DefectsCreated || i == DefectsReused;
    if (counts[i] == 0 && !always) continue;
    if (!first) out += ',';
    first = false;
    appendJsonText(out, kOutcomeNames[i]);
    out += ':' + std::to_string(counts[i]);
  }
  out += "}}}";
  if (results.size() == resultsBefore && defects.size() == defectsBefore) run->carryIndexes();
  return Reply{200, std::move(out)};
}

std::unique_ptr<BodyIntake> makeIntake(Store& store, const std::map<std::string, std::string>& params) {
  auto p = params.find("p");
  json* product = p == params.end() ? nullptr : store.product(p->second);
  if (!product) return nullptr;
  return std::make_unique<RunIntake>(store, *product);
}

}  // namespace

long long testRunsPreparedOnArrival() { return preparedOnArrival.load(); }

void addTestRunRoutes(Router& r) { r.add("POST", "/products/{p}/test-runs", Access::Write, ingest, makeIntake); }

}  // namespace trevok::fake
