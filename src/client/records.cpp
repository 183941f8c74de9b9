#include "client/records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <simdjson.h>

#include "base/error.h"
#include "base/ondemand.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/memory.h"

namespace trevok::client {

namespace {

enum class Omit { Never, Empty };

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || std::is_same_v<T, Counts>) {
    return v.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();  // a patch field that was never set
  } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>) {
    return v == T{};
  } else {
    return false;  // records are never left out
  }
}

// --- writing ---

template <class T>
nlohmann::ordered_json encode(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T> ||
                std::is_same_v<T, Counts>) {
    return nlohmann::ordered_json(v);
  } else if constexpr (IsVector<T>::value) {
    auto a = nlohmann::ordered_json::array();
    for (const auto& e : v) a.push_back(encode(e));
    return a;
  } else if constexpr (IsOptional<T>::value) {
    return v ? encode(*v) : nlohmann::ordered_json(nullptr);
  } else {
    nlohmann::ordered_json j;
    to_json(j, v);
    return j;
  }
}

struct Writer {
  nlohmann::ordered_json& j;
  template <class T>
  void operator()(const char* key, const T& v, Omit omit = Omit::Never) {
    if (omit == Omit::Empty && isEmpty(v)) return;
    j[key] = encode(v);
  }
};

// --- reading ---

// Where a value sits in the answer, kept as a chain on the stack: its text is only put
// together when an error names it.
struct Path {
  const Path* parent = nullptr;
  std::string_view key{};
  bool isIndex = false;  // a place in a list rather than a key
  size_t index = 0;

  std::string text() const {
    std::string s = parent ? parent->text() : std::string();
    if (isIndex) {
      s += "[" + std::to_string(index) + "]";
    } else {
      if (parent) s += '.';
      s += key;
    }
    return s;
  }
};

template <class J, class T>
void readFields(const J& j, T& v, const Path* at);

[[noreturn]] void mismatch(const Path& at, const char* want, const char* got) {
  throw Error("key " + quote(at.text()) + ": want " + want + ", got " + got);
}

template <class J, class T>
void decode(const J& j, T& v, const Path& at) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) mismatch(at, "a text", j.type_name());
    v = j.template get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) mismatch(at, "a bool", j.type_name());
    v = j.template get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_unsigned()) {
      if (j.template get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        mismatch(at, "an integer", "a number out of range");
      }
    } else if (!j.is_number_integer()) {
      mismatch(at, "an integer", j.type_name());
    }
    v = j.template get<T>();
  } else if constexpr (std::is_same_v<T, Counts>) {
    if (!j.is_object()) mismatch(at, "an object", j.type_name());
    for (auto it = j.begin(); it != j.end(); ++it) {
      int64_t n = 0;
      if (!it->is_null()) decode(*it, n, Path{&at, it.key()});
      v[it.key()] = n;
    }
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) mismatch(at, "a list", j.type_name());
    v.clear();
    v.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      v.emplace_back();
      if (!j[i].is_null()) decode(j[i], v.back(), Path{&at, {}, true, i});
    }
  } else if constexpr (IsOptional<T>::value) {
    v.emplace();
    decode(j, *v, at);
  } else {
    if (!j.is_object()) mismatch(at, "an object", j.type_name());
    readFields(j, v, &at);
  }
}

// Reads the keys of one record; at names where the record sits (null at the top), for
// error texts.
template <class J>
struct Reader {
  const J& j;
  const Path* at;
  template <class T>
  void operator()(const char* key, T& v, Omit = Omit::Never) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;  // missing or null: zero value
    decode(*it, v, Path{at, key});
  }
};

template <class Base, class R>
auto& asBase(R& r) {
  if constexpr (std::is_const_v<R>) {
    return static_cast<const Base&>(r);
  } else {
    return static_cast<Base&>(r);
  }
}

// The keys of each record in order, with their omit rules; one list serves reading and
// writing.
#define FIELDS(T)                                    \
  template <class R, class F>                        \
  requires std::is_same_v<std::remove_const_t<R>, T> \
  void fields(R& r, F& f)

constexpr Omit E = Omit::Empty;

FIELDS(ServerVersion) {
  f("version", r.Version);
  f("api_level", r.APILevel);
}

FIELDS(TokenRestriction) {
  f("scopes", r.Scopes);
  f("role_cap", r.RoleCap);
  f("products", r.Products);
}

FIELDS(User) {
  f("id", r.ID);
  f("username", r.Username);
  f("email", r.Email);
  f("display_name", r.DisplayName);
  f("is_admin", r.IsAdmin);
  f("status", r.Status);
  f("token", r.Token, E);
}

FIELDS(Product) {
  f("id", r.ID);
  f("name", r.Name);
  f("description", r.Description);
  f("estimation_mode", r.EstimationMode);
  f("workflow_mode", r.WorkflowMode);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
}

FIELDS(Member) {
  f("user_id", r.UserID);
  f("username", r.Username);
  f("role", r.Role);
}

FIELDS(Category) {
  f("id", r.ID);
  f("entity_type", r.EntityType);
  f("name", r.Name);
  f("prefix", r.Prefix);
  f("position", r.Position);
}

FIELDS(Status) {
  f("id", r.ID);
  f("entity_type", r.EntityType);
  f("name", r.Name);
  f("position", r.Position);
  f("is_default", r.IsDefault);
  f("is_closed", r.IsClosed);
  f("is_active", r.IsActive);
}

FIELDS(Sprint) {
  f("id", r.ID);
  f("name", r.Name);
  f("status", r.Status);
  f("start_date", r.StartDate);
  f("end_date", r.EndDate);
}

FIELDS(Milestone) {
  f("id", r.ID);
  f("name", r.Name);
  f("type", r.Type);
  f("due_date", r.DueDate);
}

FIELDS(PyramidLevel) {
  f("id", r.ID);
  f("parent_id", r.ParentID);
  f("name", r.Name);
}

FIELDS(RuntimeEnvironment) {
  f("id", r.ID);
  f("name", r.Name);
}

FIELDS(DocumentRef) {
  f("id", r.ID, E);
  f("identifier", r.Identifier);
  f("title", r.Title, E);
  f("state", r.State, E);
}

FIELDS(Requirement) {
  f("id", r.ID);
  f("identifier", r.Identifier);
  f("sequence_number", r.SequenceNumber);
  f("product_id", r.ProductID);
  f("kind", r.Kind);
  f("parent_id", r.ParentID);
  f("category_id", r.CategoryID);
  f("title", r.Title);
  f("description", r.Description);
  f("definition_of_done", r.DefinitionOfDone);
  f("status_id", r.StatusID);
  f("milestone_id", r.MilestoneID);
  f("sprint_id", r.SprintID);
  f("estimation", r.Estimation);
  f("priority", r.Priority);
  f("is_coarse", r.IsCoarse);
  f("is_active", r.IsActive);
  f("archived", r.Archived);
  f("archived_at", r.ArchivedAt);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
  f("documents", r.Documents, E);
}

FIELDS(RequirementCreate) {
  f("kind", r.Kind, E);
  f("parent_id", r.ParentID, E);
  f("category_id", r.CategoryID, E);
  f("title", r.Title);
  f("description", r.Description, E);
  f("definition_of_done", r.DefinitionOfDone, E);
  f("status_id", r.StatusID, E);
  f("priority", r.Priority, E);
  f("capability_ids", r.CapabilityIDs, E);
}

FIELDS(RequirementPatch) {
  f("status_id", r.StatusID, E);
  f("is_active", r.IsActive, E);
  f("parent_id", r.ParentID, E);
  f("archived", r.Archived, E);
  f("priority", r.Priority, E);
}

FIELDS(Assignment) { f("user_id", r.UserID); }

FIELDS(CapabilityLink) { f("capability_id", r.CapabilityID); }

FIELDS(RequirementLink) { f("requirement_id", r.RequirementID); }

FIELDS(Constraint) {
  f("id", r.ID);
  f("identifier", r.Identifier);
  f("product_id", r.ProductID);
  f("category_id", r.CategoryID);
  f("sequence_number", r.SequenceNumber);
  f("title", r.Title);
  f("description", r.Description);
  f("compliance_state", r.ComplianceState);
  f("milestone_id", r.MilestoneID);
  f("priority", r.Priority);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
  f("documents", r.Documents, E);
}

FIELDS(ConstraintCreate) {
  f("category_id", r.CategoryID, E);
  f("title", r.Title);
  f("description", r.Description, E);
  f("compliance_state", r.ComplianceState, E);
}

FIELDS(ConstraintPatch) {
  f("category_id", r.CategoryID, E);
  f("title", r.Title, E);
  f("description", r.Description, E);
  f("compliance_state", r.ComplianceState, E);
}

FIELDS(LatestResult) {
  f("campaign_id", r.CampaignID);
  f("environment_name", r.EnvironmentName);
  f("status", r.Status);
  f("executed_at", r.ExecutedAt);
}

FIELDS(NamedRef) {
  f("id", r.ID);
  f("name", r.Name);
}

FIELDS(Defect) {
  f("id", r.ID);
  f("product_id", r.ProductID);
  f("identifier", r.Identifier);
  f("sequence_number", r.SequenceNumber);
  f("title", r.Title);
  f("description", r.Description);
  f("criticality", r.Criticality);
  f("status_id", r.StatusID);
  f("milestone_id", r.MilestoneID);
  f("sprint_id", r.SprintID);
  f("environment_id", r.EnvironmentID);
  f("estimation", r.Estimation);
  f("priority", r.Priority);
  f("is_active", r.IsActive);
  f("archived", r.Archived);
  f("archived_at", r.ArchivedAt);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
}

FIELDS(DefectCreate) {
  f("title", r.Title);
  f("description", r.Description, E);
  f("criticality", r.Criticality, E);
  f("status_id", r.StatusID, E);
  f("environment_id", r.EnvironmentID, E);
  f("priority", r.Priority, E);
}

FIELDS(DefectPatch) {
  f("status_id", r.StatusID, E);
  f("archived", r.Archived, E);
  f("priority", r.Priority, E);
}

FIELDS(DefectLink) {
  f("id", r.ID);
  f("target_type", r.TargetType);
  f("target_id", r.TargetID);
}

FIELDS(Component) {
  f("id", r.ID);
  f("name", r.Name);
  f("description", r.Description);
  f("milestone_id", r.MilestoneID);
}

FIELDS(ComponentWrite) {
  f("name", r.Name, E);
  f("description", r.Description, E);
}

FIELDS(Capability) {
  f("id", r.ID);
  f("component_id", r.ComponentID);
  f("name", r.Name);
  f("description", r.Description);
  f("milestone_id", r.MilestoneID);
}

FIELDS(CapabilityWrite) {
  f("name", r.Name, E);
  f("description", r.Description, E);
  f("component_id", r.ComponentID, E);
}

FIELDS(Comment) {
  f("id", r.ID);
  f("user_id", r.UserID);
  f("body", r.Body);
  f("created_at", r.CreatedAt);
}

FIELDS(TestCase) {
  f("id", r.ID);
  f("component_id", r.ComponentID);
  f("capability_id", r.CapabilityID);
  f("title", r.Title);
  f("description", r.Description);
  f("execution_mode", r.ExecutionMode);
  f("test_identifier", r.TestIdentifier);
  f("pyramid_level_id", r.PyramidLevelID);
  f("documents", r.Documents, E);
}

FIELDS(ConstraintTestCase) {
  fields(asBase<TestCase>(r), f);
  f("latest_result", r.LatestResult);
  f("via", r.Via);
}

FIELDS(TestCaseCreate) {
  f("title", r.Title);
  f("description", r.Description, E);
  f("execution_mode", r.ExecutionMode);
  f("test_identifier", r.TestIdentifier, E);
  f("capability_id", r.CapabilityID, E);
  f("component_id", r.ComponentID, E);
  f("pyramid_level_id", r.PyramidLevelID, E);
}

FIELDS(TestCasePatch) {
  f("component_id", r.ComponentID, E);
  f("capability_id", r.CapabilityID, E);
}

FIELDS(TestCaseRequirement) {
  f("requirement_id", r.RequirementID);
  f("link_type", r.LinkType);
}

FIELDS(CampaignResult) {
  f("id", r.ID);
  f("campaign_id", r.CampaignID);
  f("test_case_id", r.TestCaseID);
  f("test_title", r.TestTitle);
  f("environment_id", r.EnvironmentID);
  f("environment_name", r.EnvironmentName);
  f("status", r.Status);
  f("defect_id", r.DefectID);
  f("executed_at", r.ExecutedAt);
}

FIELDS(Campaign) {
  f("id", r.ID);
  f("name", r.Name);
  f("description", r.Description);
  f("status", r.Status);
  f("starts_at", r.StartsAt);
  f("ends_at", r.EndsAt);
  f("closed_at", r.ClosedAt);
}

FIELDS(CampaignProgress) {
  f("counts", r.Counts);
  f("verdict", r.Verdict);
}

FIELDS(TestRunResult) {
  f("test_identifier", r.TestIdentifier);
  f("status", r.Status);
  f("output", r.Output, E);
  f("duration_ms", r.DurationMS, E);
}

FIELDS(TestRun) {
  f("source", r.Source);
  f("campaign_id", r.CampaignID, E);
  f("environment", r.Environment, E);
  f("revision", r.Revision, E);
  f("branch", r.Branch, E);
  f("dry_run", r.DryRun, E);
  f("results", r.Results);
}

FIELDS(TestRunOutcome) {
  f("test_identifier", r.TestIdentifier);
  f("reported", r.Reported);
  f("status", r.Status);
  f("outcome", r.Outcome);
  f("test_case_id", r.TestCaseID, E);
  f("result_id", r.ResultID, E);
  f("previous_status", r.PreviousStatus, E);
  f("defect_id", r.DefectID, E);
  f("defect_identifier", r.DefectIdentifier, E);
  f("defect", r.Defect, E);
}

FIELDS(TestRunReport) {
  f("recorded", r.Recorded);
  f("dry_run", r.DryRun);
  f("campaign", r.Campaign);
  f("environment", r.Environment);
  f("summary", r.Summary);
  f("results", r.Results);
}

FIELDS(Document) {
  f("id", r.ID);
  f("identifier", r.Identifier);
  f("product_id", r.ProductID);
  f("sequence_number", r.SequenceNumber);
  f("title", r.Title);
  f("body", r.Body);
  f("format", r.Format);
  f("state", r.State);
  f("superseded_by_id", r.SupersededByID);
  f("component_id", r.ComponentID);
  f("capability_id", r.CapabilityID);
  f("milestone_id", r.MilestoneID);
  f("revision", r.Revision);
  f("file_name", r.FileName);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
}

FIELDS(DocumentCreate) {
  f("title", r.Title);
  f("body", r.Body, E);
  f("format", r.Format, E);
  f("state", r.State, E);
  f("superseded_by_id", r.SupersededByID, E);
  f("component_id", r.ComponentID, E);
  f("capability_id", r.CapabilityID, E);
  f("milestone_id", r.MilestoneID, E);
}

FIELDS(DocumentPatch) {
  f("title", r.Title, E);
  f("body", r.Body, E);
  f("format", r.Format, E);
  f("state", r.State, E);
  f("superseded_by_id", r.SupersededByID, E);
  f("component_id", r.ComponentID, E);
  f("capability_id", r.CapabilityID, E);
  f("milestone_id", r.MilestoneID, E);
}

FIELDS(DocumentRevision) {
  f("revision", r.Revision);
  f("title", r.Title);
  f("format", r.Format);
  f("body", r.Body);
  f("user_id", r.UserID);
  f("created_at", r.CreatedAt);
}

FIELDS(DocumentDiffLine) {
  f("op", r.Op);
  f("text", r.Text);
  f("old", r.Old);
  f("new", r.New);
}

FIELDS(DocumentDiff) {
  f("from", r.From);
  f("to", r.To);
  f("title_changed", r.TitleChanged);
  f("format_changed", r.FormatChanged);
  f("unified", r.Unified);
  f("lines", r.Lines);
}

FIELDS(LinkedItem) {
  f("id", r.ID);
  f("identifier", r.Identifier);
  f("title", r.Title);
  f("test_identifier", r.TestIdentifier, E);
}

#undef FIELDS

template <class J, class T>
void readFields(const J& j, T& v, const Path* at) {
  Reader<J> r{j, at};
  fields(v, r);
}

template <class J, class T>
void readRecord(const J& j, T& v) {
  if (!j.is_object()) throw Error(std::string("want an object, got ") + j.type_name());
  v = T{};
  readFields(j, v, static_cast<const Path*>(nullptr));
}

// --- reading list answers fast ---
//
// The same reading straight from the answer's text with simdjson's on-demand parser,
// for large list answers: no tree is built, and texts without escapes are copied from
// the answer as they stand. It gives up (false) wherever the general reader above could
// see the answer differently or would raise an error; the caller then reads the answer
// that way, so the results and every error text stay those of the general reader.
// Every value is visited, those the records leave out included, so that an answer the
// general reader refuses is never taken here.
namespace fast {

namespace od = simdjson::ondemand;
using ondemand::eachField;
using ondemand::valid;

template <class T>
bool decode(od::value v, T& out);

// The zero value; a text keeps its room, so that a record read again and again
// (TestRunAnswer) allocates once.
template <class T>
void zero(T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    v.clear();
  } else {
    v = T{};
  }
}

// Visits the declared fields, filling the one named key; a later duplicate of a key wins
// whole, as it does in the general reader, and a null sets the zero value again.
struct Matcher {
  std::string_view key;
  od::value& value;
  bool found = false;
  bool ok = true;
  template <size_t N, class T>
  void operator()(const char (&name)[N], T& v, Omit = Omit::Never) {
    if (found || key.size() != N - 1 || std::memcmp(key.data(), name, N - 1) != 0) return;
    found = true;
    zero(v);
    bool null = false;
    ok = !value.is_null().get(null) && (null || decode(value, v));
  }
};

// Sets every declared field to its zero value.
struct Reset {
  template <size_t N, class T>
  void operator()(const char (&)[N], T& v, Omit = Omit::Never) {
    zero(v);
  }
};

// Reads a value into a declared field, as Matcher does once it has found it.
template <class V>
bool readInto(od::value& value, void* field) {
  V& v = *static_cast<V*>(field);
  zero(v);
  bool null = false;
  return !value.is_null().get(null) && (null || decode(value, v));
}

// The quickest reading, for the usual list answer: {"data":[...]} of flat records whose
// values are texts, whole numbers, true, false and null. It goes once over the text, without
// the parser's index of the whole answer. Anything else (more keys around "data", a nested
// value, a key with escapes or beyond ASCII, a number with a fraction or an exponent, a byte
// a text may not hold) is declined, and the on-demand reading takes the answer as before.
class FlatScan {
 public:
  explicit FlatScan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  const char* at() const { return p_; }

  // Moves past the next token when it is c.
  bool take(char c) {
    if (p_ != end_ && *p_ == c) {  // the usual answer has no blanks
      ++p_;
      return true;
    }
    blanks();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // Moves past the next token when it is the word (true, false or null).
  bool takeWord(std::string_view word) {
    blanks();
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  bool atEnd() {
    blanks();
    return p_ == end_;
  }

  // A text token's contents, unescaped; a view of the answer, or of room kept here until
  // the next text.
  bool text(std::string_view& out) {
    if (!take('"')) return false;
    bool high = false;
    const char* q = special(p_, high);
    if (q == end_) return false;
    if (*q == '"') {
      out = std::string_view(p_, static_cast<size_t>(q - p_));
      p_ = q + 1;
      return !high || utf8::isValid(out);
    }
    return escaped(out);
  }

  // The key when it is name (a plain ASCII name), and the colon after it: the usual answer
  // keeps the declared order, so a key is mostly the one expected.
  bool keyNamed(std::string_view name) {
    if (static_cast<size_t>(end_ - p_) < name.size() + 3 || *p_ != '"' || p_[name.size() + 1] != '"' ||
        p_[name.size() + 2] != ':' || !same(p_ + 1, name)) {
      return false;
    }
    p_ += name.size() + 3;
    return true;
  }

  // A key in plain ASCII, and the colon after it.
  bool key(std::string_view& out) {
    if (!take('"')) return false;
    bool high = false;
    const char* q = special(p_, high);
    if (q == end_ || *q != '"' || high) return false;
    out = std::string_view(p_, static_cast<size_t>(q - p_));
    p_ = q + 1;
    return take(':');
  }

  // A whole number that fits in 64 bits, in JSON's own form.
  bool integer(int64_t& n) {
    blanks();
    const char* p = p_;
    const bool negative = p != end_ && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    uint64_t v = 0;
    for (; p != end_ && *p >= '0' && *p <= '9'; ++p) {
      if (p - digits == 19) return false;  // beyond any 64-bit number
      v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    const size_t count = static_cast<size_t>(p - digits);
    if (count == 0 || (*digits == '0' && count > 1)) return false;
    if (p != end_ && (*p == '.' || *p == 'e' || *p == 'E')) return false;  // not whole
    constexpr auto most = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative ? (v == 0 || v > most + 1) : v > most) return false;  // -0 left to the others
    n = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    p_ = p;
    return true;
  }

  // A value that no field takes: a text, a whole number or a word.
  bool skipScalar() {
    blanks();
    if (p_ == end_) return false;
    std::string_view t;
    int64_t n = 0;
    switch (*p_) {
      case '"': return text(t);
      case 't': return takeWord("true");
      case 'f': return takeWord("false");
      case 'n': return takeWord("null");
      default: return integer(n);
    }
  }

 private:
  void blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Whether the bytes at p are name's: eight at a time, for the short names of keys.
  static bool same(const char* p, std::string_view name) {
    const size_t n = name.size();
    if (n < 8) {
      for (size_t i = 0; i < n; ++i) {
        if (p[i] != name[i]) return false;
      }
      return true;
    }
    auto eight = [](const char* at) {
      uint64_t v = 0;
      std::memcpy(&v, at, 8);
      return v;
    };
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (eight(p + i) != eight(name.data() + i)) return false;
    }
    return eight(p + n - 8) == eight(name.data() + n - 8);  // the last eight, maybe again
  }

  // The first quote, backslash or control byte from p on, or the end; high tells whether a
  // byte beyond ASCII comes before it.
  const char* special(const char* p, bool& high) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(' ');
    for (; end_ - p >= 16; p += 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Compared as signed bytes, those beyond ASCII are below the blank too.
      const auto beyond = static_cast<unsigned>(_mm_movemask_epi8(w));
      const auto below = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(w, space)));
      const auto marks = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash))));
      if (const unsigned hit = marks | (below & ~beyond)) {
        const auto at = static_cast<unsigned>(__builtin_ctz(hit));
        high = high || (beyond & ((1U << at) - 1)) != 0;
        return p + at;
      }
      high = high || beyond != 0;
    }
#endif
    for (; p != end_; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) return p;
      if (c >= 0x80) high = true;
    }
    return p;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A text with escapes, from just after its opening quote. Escaped surrogates are
  // declined: the two other readings may judge their faults differently.
  bool escaped(std::string_view& out) {
    room_.clear();
    bool high = false;
    for (const char* p = p_;;) {
      const char* q = special(p, high);
      if (q == end_) return false;
      room_.append(p, q);
      if (*q == '"') {
        p_ = q + 1;
        break;
      }
      if (*q != '\\' || end_ - q < 2) return false;  // a control byte, or the end
      p = q + 2;
      switch (q[1]) {
        case '"': room_ += '"'; break;
        case '\\': room_ += '\\'; break;
        case '/': room_ += '/'; break;
        case 'b': room_ += '\b'; break;
        case 'f': room_ += '\f'; break;
        case 'n': room_ += '\n'; break;
        case 'r': room_ += '\r'; break;
        case 't': room_ += '\t'; break;
        case 'u': {
          if (end_ - q < 6) return false;
          unsigned u = 0;
          for (int i = 2; i < 6; ++i) {
            const int h = hexValue(q[i]);
            if (h < 0) return false;
            u = u * 16 + static_cast<unsigned>(h);
          }
          if (u >= 0xD800 && u <= 0xDFFF) return false;
          utf8::append(room_, static_cast<int>(u));
          p = q + 6;
          break;
        }
        default: return false;
      }
    }
    // Escapes give whole characters, so the bytes between them decide whether it is UTF-8.
    if (high && !utf8::isValid(room_)) return false;
    out = room_;
    return true;
  }

  const char* p_;
  const char* end_;
  std::string room_;
};

// Reads a flat value into a declared field (a text, a whole number or true/false); null
// sets the zero value, as in the other readings.
template <class V>
bool scanInto(FlatScan& s, void* field) {
  V& v = *static_cast<V*>(field);
  if (s.takeWord("null")) {
    zero(v);
    return true;
  }
  if constexpr (std::is_same_v<V, std::string>) {
    std::string_view t;
    if (!s.text(t)) return false;
    v.clear();  // the text goes into the room the field has
    v.append(t);
    return true;
  } else if constexpr (std::is_same_v<V, bool>) {
    if (s.takeWord("true")) {
      v = true;
      return true;
    }
    if (!s.takeWord("false")) return false;
    v = false;
    return true;
  } else {
    int64_t n = 0;
    if (!s.integer(n) || !std::in_range<V>(n)) return false;
    v = static_cast<V>(n);
    return true;
  }
}

// The declared fields of a record as a table, made once from a blank record: each name with
// where its member lies in the record and how its value is read. A key is looked for first
// just after the one matched before it, since answers keep the declared order; then in the
// whole table.
template <class T>
class FieldTable {
 public:
  struct Entry {
    std::string_view name;
    ptrdiff_t offset;
    bool (*read)(od::value&, void*);
    bool (*scan)(FlatScan&, void*);  // null where the flat reading cannot take the field
  };

  static const FieldTable& get() {
    static const FieldTable table;
    return table;
  }

  // The entry where the key after the one at next - 1 is looked for first, or null.
  const Entry* expected(size_t next) const { return next < entries_.size() ? &entries_[next] : nullptr; }

  // The entry named key, or null; next is where the following key is looked for first.
  const Entry* find(std::string_view key, size_t& next) const {
    auto named = [&](const Entry& e) {
      return e.name.size() == key.size() && std::memcmp(e.name.data(), key.data(), key.size()) == 0;
    };
    if (next < entries_.size() && named(entries_[next])) return &entries_[next++];
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (named(entries_[i])) {
        next = i + 1;
        return &entries_[i];
      }
    }
    return nullptr;
  }

 private:
  struct Collect {
    const T& blank;
    std::vector<Entry>& entries;
    template <size_t N, class V>
    void operator()(const char (&name)[N], const V& v, Omit = Omit::Never) {
      const ptrdiff_t offset = reinterpret_cast<const char*>(&v) - reinterpret_cast<const char*>(&blank);
      // A name declared twice is read into the first, as Matcher does.
      for (const auto& e : entries) {
        if (e.name == std::string_view(name, N - 1)) return;
      }
      bool (*scan)(FlatScan&, void*) = nullptr;
      if constexpr (std::is_same_v<V, std::string> || std::is_integral_v<V>) scan = &scanInto<V>;
      entries.push_back(Entry{std::string_view(name, N - 1), offset, &readInto<V>, scan});
    }
  };

  FieldTable() {
    const T blank{};
    Collect c{blank, entries_};
    fields(blank, c);
  }

  std::vector<Entry> entries_;
};

template <class T>
bool readFields(od::value v, T& out) {
  const auto& table = FieldTable<T>::get();
  size_t next = 0;
  return eachField(v, [&](std::string_view key, od::value& value) {
    const auto* e = table.find(key, next);
    if (!e) return valid(value);
    return e->read(value, reinterpret_cast<char*>(&out) + e->offset);
  });
}

template <class T>
bool decode(od::value v, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    std::string_view s;
    if (!ondemand::readText(v, s)) return false;
    if (!s.empty() || !out.empty()) out.assign(s);  // many texts are empty, as out is already
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    bool b = false;
    if (v.get_bool().get(b)) return false;
    out = b;
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    int64_t n = 0;  // unsigned beyond int64, or not whole: the general reader decides
    if (v.get_int64().get(n) || !std::in_range<T>(n)) return false;
    out = static_cast<T>(n);
    return true;
  } else if constexpr (std::is_same_v<T, Counts>) {
    // As the general reader: a null count is 0, a later duplicate of a name wins.
    return eachField(v, [&](std::string_view key, od::value& value) {
      bool null = false;
      int64_t n = 0;
      if (value.is_null().get(null) || (!null && value.get_int64().get(n))) return false;
      out[std::string(key)] = n;
      return true;
    });
  } else if constexpr (IsVector<T>::value) {
    od::array a;
    if (v.get_array().get(a)) return false;
    out.clear();
    for (auto e : a) {
      od::value item;
      bool null = false;
      // NOLINTNEXTLINE(performance-move-const-arg): get is &&-qualified
      if (std::move(e).get(item) || item.is_null().get(null)) return false;
      out.emplace_back();
      if (!null && !decode(item, out.back())) return false;
    }
    return true;
  } else if constexpr (IsOptional<T>::value) {
    out.emplace();
    return decode(v, *out);
  } else {
    return readFields(v, out);
  }
}

// \uD800 to \uDFFF: surrogates, whose faults the two parsers may judge differently.
bool hasSurrogateEscape(std::string_view s) {
  for (size_t i = s.find('\\'); i != std::string_view::npos && i + 3 < s.size(); i = s.find('\\', i + 2)) {
    if (s[i + 1] == 'u' && (s[i + 2] == 'd' || s[i + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(s[i + 3]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Moves past the next key, the one expected after the key matched before (next - 1) first,
// and its colon; e is its entry in the table, null for a key no field takes.
template <class T>
bool scanKey(FlatScan& s, const FieldTable<T>& table, size_t& next, const typename FieldTable<T>::Entry*& e) {
  e = table.expected(next);
  if (e && s.keyNamed(e->name)) {
    ++next;
    return true;
  }
  std::string_view key;
  if (!s.key(key)) return false;
  e = table.find(key, next);
  return true;
}

// A flat record, from its opening brace on, into record, whose fields hold their zero values.
template <class T>
bool scanRecord(FlatScan& s, T& record) {
  const auto& table = FieldTable<T>::get();
  if (!s.take('{')) return false;
  if (s.take('}')) return true;
  size_t next = 0;
  do {
    const typename FieldTable<T>::Entry* e = nullptr;
    if (!scanKey(s, table, next, e)) return false;
    if (!(e ? e->scan && e->scan(s, reinterpret_cast<char*>(&record) + e->offset) : s.skipScalar())) return false;
  } while (s.take(','));
  return s.take('}');
}

// The flat reading of a whole list answer into out (left as it was when declined).
template <class T>
bool scanListAnswer(std::string_view body, std::vector<T>& out) {
  FlatScan s(body);
  std::string_view key;
  if (!s.take('{') || !s.key(key) || key != "data" || !s.take('[')) return false;
  std::vector<T> list;
  if (!s.take(']')) {
    const char* first = s.at();
    do {
      if (s.takeWord("null")) {
        list.emplace_back();
      } else if (!scanRecord(s, list.emplace_back())) {
        return false;
      }
      if (list.size() == 1) {
        // Room for as many more as records of this one's size would fill the answer.
        const auto size = std::max<size_t>(64, static_cast<size_t>(s.at() - first));
        list.reserve(body.size() / size + body.size() / size / 4 + 16);
        platform::preferHugePages(list.data(), list.capacity() * sizeof(T));
      }
    } while (s.take(','));
    if (!s.take(']')) return false;
  }
  if (!s.take('}') || !s.atEnd()) return false;
  out = std::move(list);
  return true;
}

template <class T>
bool readListAnswer(const std::string& body, std::vector<T>& out) {
  if (hasSurrogateEscape(body)) return false;
  if (scanListAnswer(body, out)) return true;
  thread_local od::parser parser;
  // The parser reads a little past the end; a body sized ahead has the room already.
  std::optional<simdjson::padded_string> copy;
  std::string_view text = body;
  size_t capacity = body.capacity();
  if (capacity - body.size() < simdjson::SIMDJSON_PADDING) {
    copy.emplace(body);
    text = std::string_view(copy->data(), copy->size());
    capacity = text.size() + simdjson::SIMDJSON_PADDING;
  }
  od::document doc;
  od::object envelope;
  if (parser.iterate(text.data(), text.size(), capacity).get(doc) || doc.get_object().get(envelope)) return false;

  bool seen = false;
  std::optional<std::vector<T>> data;  // the last "data", as in the general reader; nullopt for null
  auto readData = [&](std::string_view key, od::value& value) {
    if (key != "data") return valid(value);
    seen = true;
    data.reset();
    bool null = false;
    if (value.is_null().get(null)) return false;
    if (null) return true;
    od::array items;
    size_t count = 0;
    if (value.get_array().get(items) || items.count_elements().get(count)) return false;
    std::vector<T> list;
    list.reserve(count);
    platform::preferHugePages(list.data(), list.capacity() * sizeof(T));
    for (auto e : items) {
      od::value item;
      od::json_type type;
      // NOLINTNEXTLINE(performance-move-const-arg): get is &&-qualified
      if (std::move(e).get(item) || item.is_null().get(null)) return false;
      list.emplace_back();
      if (null) continue;
      if (item.type().get(type) || type != od::json_type::object || !decode(item, list.back())) return false;
    }
    data = std::move(list);
    return true;
  };
  if (!eachField(envelope, readData)) return false;
  const char* rest = nullptr;
  // Past the end is the only place the reader may stand: anything else follows the envelope.
  if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) return false;
  if (!seen) return false;
  if (data) out = std::move(*data);  // null: the destination keeps its zero value
  return true;
}

// A name-to-count object (or null) into counts, emptied first: a null count is 0 and a
// later duplicate of a name wins, as in the general reader.
bool scanCounts(FlatScan& s, Counts& counts) {
  counts.clear();
  if (s.takeWord("null")) return true;
  if (!s.take('{')) return false;
  if (s.take('}')) return true;
  std::string_view name;
  do {
    int64_t n = 0;
    if (!s.key(name) || !(s.takeWord("null") || s.integer(n))) return false;
    counts[std::string(name)] = n;
  } while (s.take(','));
  return s.take('}');
}

// The flat reading of the answer to a submitted test run: its head, and its outcomes as flat
// records, handed on to each as they are read when it is given. It can go on while the
// answer arrives: each step (the envelope's start, a key of the head with its value, an
// outcome) is taken only once the text has it whole, up to the comma or bracket after it,
// and otherwise tried again on a longer text. Declined as the flat list reading is; an
// answer declined part-way may have handed some outcomes on.
class AnswerScan {
 public:
  explicit AnswerScan(const std::function<void(size_t, TestRunOutcome&&)>& each) : each_(each) {}

  // Reads on over body: the answer so far (each time the same text, longer), or, when last,
  // the whole of it. False once declined; with last, true only when the answer was read.
  bool run(std::string_view body, bool last) {
    if (at_ == At::Declined) return false;
    if (!last && body.size() < retryAt_) return true;
    while (at_ != At::Done) {
      if (at_ == At::End && !last) return true;  // only the whole answer tells that it ends
      FlatScan s(body.substr(pos_));
      const size_t hint = next_;
      if (!step(s)) {
        next_ = hint;
        if (last) {
          at_ = At::Declined;
          return false;
        }
        // Short of a whole step, or at a fault: tried again once what is left has doubled,
        // so that a long text is not read from its start on every piece of it.
        retryAt_ = body.size() + (body.size() - pos_);
        return true;
      }
      pos_ = static_cast<size_t>(s.at() - body.data());
    }
    return true;
  }

  TestRunReport& record() { return record_; }

 private:
  enum class At { Start, Head, Outcome, End, Done, Declined };

  // The next token is c (not taken), with nothing but blanks before it.
  static bool before(FlatScan& s, char c) {
    FlatScan ahead = s;
    return ahead.take(c);
  }

  // After a value of the head: the comma before another key, or the end of the head.
  bool headGoesOn(FlatScan& s, At& then) {
    if (s.take(',')) {
      then = At::Head;
      return true;
    }
    if (!s.take('}')) return false;
    then = At::End;
    return true;
  }

  // One step from the state at_; moves to the next state only when it is whole.
  bool step(FlatScan& s) {
    std::string_view key;
    At then = at_;
    switch (at_) {
      case At::Start:
        if (!s.take('{') || !s.key(key) || key != "data") return false;
        if (s.takeWord("null")) {
          then = At::End;
          break;
        }
        if (!s.take('{')) return false;
        if (s.take('}')) {
          then = At::End;
        } else if (before(s, '"')) {
          then = At::Head;
        } else {
          return false;
        }
        break;
      case At::Head: {
        const auto& table = FieldTable<TestRunReport>::get();
        const FieldTable<TestRunReport>::Entry* e = nullptr;
        if (!scanKey(s, table, next_, e)) return false;
        void* field = e ? reinterpret_cast<char*>(&record_) + e->offset : nullptr;
        if (field == &record_.Results) {
          // A later list would replace outcomes already handed on: left to the others.
          if (results_) return false;
          if (s.take('[')) {
            if (!s.take(']')) {
              if (s.atEnd()) return false;  // the first outcome is yet to come
              results_ = true;
              at_ = At::Outcome;
              return true;
            }
          } else if (!s.takeWord("null")) {
            return false;
          }
          if (!headGoesOn(s, then)) return false;
          results_ = true;
          break;
        }
        bool ok = false;
        if (!e) {
          ok = s.skipScalar();
        } else if (e->scan) {
          ok = e->scan(s, field);
        } else if (field == &record_.Campaign) {
          record_.Campaign.reset();
          ok = s.takeWord("null") || scanRecord(s, record_.Campaign.emplace());
        } else if (field == &record_.Summary) {
          ok = scanCounts(s, record_.Summary);
        }
        if (!ok || !headGoesOn(s, then)) return false;
        break;
      }
      case At::Outcome: {
        Reset reset;
        fields(outcome_, reset);
        if (!s.takeWord("null") && !scanRecord(s, outcome_)) return false;
        if (!s.take(',')) {
          if (!s.take(']') || !headGoesOn(s, then)) return false;
        }
        if (each_) {
          each_(handedOn_++, std::move(outcome_));
        } else {
          record_.Results.push_back(std::move(outcome_));
        }
        break;
      }
      case At::End:
        if (!s.take('}') || !s.atEnd()) return false;
        then = At::Done;
        break;
      case At::Done:
      case At::Declined: return false;
    }
    at_ = then;
    return true;
  }

  const std::function<void(size_t, TestRunOutcome&&)>& each_;
  At at_ = At::Start;
  size_t pos_ = 0;      // of the answer read so far
  size_t retryAt_ = 0;  // the length of answer at which a step that fell short is tried again
  size_t next_ = 0;     // where the head's next key is looked for first
  bool results_ = false;
  TestRunReport record_;
  TestRunOutcome outcome_{};  // one record for all, its texts' room kept between them
  size_t handedOn_ = 0;
};

// The same for the answer to a submitted test run. Its outcomes can be handed on one by one,
// numbered, instead of being kept; an answer given up on part-way leaves the ones handed on
// so far to the caller, who reads the answer again from its first outcome.
class TestRunAnswer {
 public:
  TestRunAnswer(const std::string& body, TestRunReport& out, const std::function<void(size_t, TestRunOutcome&&)>& each)
      : body_(body), out_(out), each_(each) {}

  bool read() {
    if (hasSurrogateEscape(body_)) return false;
    thread_local od::parser parser;
    std::optional<simdjson::padded_string> copy;
    std::string_view text = body_;
    size_t capacity = body_.capacity();
    if (capacity - body_.size() < simdjson::SIMDJSON_PADDING) {
      copy.emplace(body_);
      text = std::string_view(copy->data(), copy->size());
      capacity = text.size() + simdjson::SIMDJSON_PADDING;
    }
    if (parser.iterate(text.data(), text.size(), capacity).get(doc_)) return false;
    TestRunReport record;
    if (!pass(record)) return false;
    out_ = std::move(record);
    return true;
  }

 private:
  // One reading of the envelope; outcomes go to each_, when given, instead of the record.
  bool pass(TestRunReport& record) {
    od::object envelope;
    if (doc_.get_object().get(envelope)) return false;
    int dataKeys = 0;
    bool null = true;
    auto readData = [&](std::string_view key, od::value& value) {
      if (key != "data") return valid(value);
      // A later "data" would replace outcomes already handed on: left to the general reader.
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
        if (each_) {
          each_(handedOn_++, std::move(outcome));
        } else {
          record.Results.push_back(std::move(outcome));
        }
      }
      return true;
    });
  }

  const std::string& body_;
  TestRunReport& out_;
  const std::function<void(size_t, TestRunOutcome&&)>& each_;
  od::document doc_;
  size_t handedOn_ = 0;
};

}  // namespace fast

}  // namespace

// T is a type name: it cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TREVOK_CLIENT_DEFINE_JSON(T)                                  \
  void to_json(nlohmann::ordered_json& j, const T& v) {               \
    j = nlohmann::ordered_json::object();                             \
    Writer w{j};                                                      \
    fields(v, w);                                                     \
  }                                                                   \
  void from_json(const nlohmann::json& j, T& v) { readRecord(j, v); } \
  void from_json(const nlohmann::ordered_json& j, T& v) { readRecord(j, v); }
TREVOK_CLIENT_RECORDS(TREVOK_CLIENT_DEFINE_JSON)
// NOLINTEND(bugprone-macro-parentheses)
#undef TREVOK_CLIENT_DEFINE_JSON

#define TREVOK_CLIENT_DEFINE_LIST_READER(T) \
  bool readListAnswer(const std::string& body, std::vector<T>& out) { return fast::readListAnswer(body, out); }
TREVOK_CLIENT_LIST_RECORDS(TREVOK_CLIENT_DEFINE_LIST_READER)
#undef TREVOK_CLIENT_DEFINE_LIST_READER

bool readTestRunAnswer(const std::string& body, TestRunReport& out,
                       const std::function<void(size_t, TestRunOutcome&&)>& each) {
  return TestRunAnswerReader(each).finish(body, out);
}

struct TestRunAnswerReader::State {
  explicit State(std::function<void(size_t, TestRunOutcome&&)> e) : each(std::move(e)), scan(each) {}
  std::function<void(size_t, TestRunOutcome&&)> each;
  fast::AnswerScan scan;
};

TestRunAnswerReader::TestRunAnswerReader(std::function<void(size_t, TestRunOutcome&&)> each)
    : state_(std::make_unique<State>(std::move(each))) {}

TestRunAnswerReader::~TestRunAnswerReader() = default;

void TestRunAnswerReader::feed(std::string_view body) { state_->scan.run(body, false); }

bool TestRunAnswerReader::finish(const std::string& body, TestRunReport& out) {
  // A reading declined part-way hands its outcomes on again, from the first.
  if (state_->scan.run(body, true)) {
    out = std::move(state_->scan.record());
    return true;
  }
  return fast::TestRunAnswer(body, out, state_->each).read();
}

namespace {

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

}  // namespace trevok::client
