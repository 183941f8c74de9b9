// A session on one product: the API client, the product in effect and a memo of the
// product's reference data, plus the lookups that turn a user's reference into one item
// and the summaries every domain's views share. The operations themselves are free
// functions taking the session, one per command, in the domain units of src/ops/
// (requirements, constraints, defects, comments).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/ref.h"
#include "base/text.h"
#include "client/client.h"
#include "views/summaries.h"

namespace trevok::ops {

template <class T>
using Shared = std::shared_ptr<const T>;
// Names by ID, only ever looked up: hashed, since a long list looks up a few names per item.
using NameMap = std::unordered_map<std::string, std::string>;

// A memo entry's name together with the type of its value: a key can only be read back
// as the type it was stored with, which the compiler checks.
template <class T>
struct MemoKey {
  std::string name{};
};

// The memo's keys of the product-wide lists.
namespace memo {
inline const MemoKey<std::map<std::string, client::Status>> statuses{"statuses"};
inline const MemoKey<std::map<std::string, client::Category>> categories{"categories"};
inline const MemoKey<NameMap> members{"members"};
inline const MemoKey<std::vector<client::Component>> components{"components"};
inline const MemoKey<std::vector<client::Capability>> capabilities{"capabilities"};
inline const MemoKey<std::vector<client::RuntimeEnvironment>> environments{"environments"};
inline const MemoKey<std::vector<client::PyramidLevel>> pyramid{"pyramid"};
inline const MemoKey<std::vector<client::Sprint>> sprints{"sprints"};
inline const MemoKey<std::vector<client::Milestone>> milestones{"milestones"};
inline const MemoKey<std::vector<client::Campaign>> campaigns{"campaigns"};
// One entity type's statuses in workflow order.
inline MemoKey<std::vector<client::Status>> workflow(const std::string& entityType) {
  return {"workflow:" + entityType};
}
}  // namespace memo

class Session {
 public:
  Session(std::unique_ptr<client::Client> c, std::string productID)
      : C(std::move(c)), ProductID(std::move(productID)) {}

  std::unique_ptr<client::Client> C;
  std::string ProductID{};

  // The memo: the value under key, loaded once per session. A failed load is not kept.
  template <class T, class Loader>
  Shared<T> cached(const MemoKey<T>& key, Loader&& loader) {
    const Slot slot{std::type_index(typeid(T)), key.name};
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The slot names T, so the stored value is a T.
      if (auto it = cache_.find(slot); it != cache_.end()) return std::static_pointer_cast<const T>(it->second);
    }
    Shared<T> value = std::make_shared<const T>(loader());  // never under the lock
    std::lock_guard<std::mutex> lock(mu_);
    cache_[slot] = value;
    return value;
  }
  template <class T>
  void forget(const MemoKey<T>& key) {
    std::lock_guard<std::mutex> lock(mu_);
    cache_.erase(Slot{std::type_index(typeid(T)), key.name});
  }

  client::Product Product(const Ctx& ctx);

  // Reference data.
  Shared<std::map<std::string, client::Status>> statuses(const Ctx& ctx);
  Shared<std::vector<client::Status>> workflow(const Ctx& ctx, const std::string& entityType);
  Shared<std::map<std::string, client::Category>> categories(const Ctx& ctx);
  Shared<NameMap> usernames(const Ctx& ctx);
  Shared<std::vector<client::Component>> components(const Ctx& ctx);
  Shared<std::vector<client::Capability>> capabilities(const Ctx& ctx);
  Shared<std::vector<client::RuntimeEnvironment>> environments(const Ctx& ctx);
  Shared<std::vector<client::PyramidLevel>> pyramidLevels(const Ctx& ctx);
  Shared<std::vector<client::Sprint>> sprints(const Ctx& ctx);
  Shared<std::vector<client::Milestone>> milestones(const Ctx& ctx);
  Shared<std::vector<client::Campaign>> campaigns(const Ctx& ctx);

  // ID -> name maps, rebuilt from the cached lists on each call.
  NameMap componentNames(const Ctx& ctx);
  NameMap capabilityNames(const Ctx& ctx);
  NameMap environmentNames(const Ctx& ctx);
  NameMap pyramidNames(const Ctx& ctx);
  NameMap sprintNames(const Ctx& ctx);
  NameMap milestoneNames(const Ctx& ctx);

  // Finders over lists.
  client::Component findComponent(const Ctx& ctx, const std::string& ref);
  client::Capability findCapability(const Ctx& ctx, const std::string& ref);
  client::TestCase findTestCase(const Ctx& ctx, const std::string& ref);
  client::Defect findDefect(const Ctx& ctx, const std::string& ref);
  std::string CampaignID(const Ctx& ctx, const std::string& ref);

  // Server-resolved lookups: a 404 becomes NotFoundError.
  client::Requirement requirement(const Ctx& ctx, const std::string& ref, const std::string& kind);
  client::Constraint constraint(const Ctx& ctx, const std::string& ref);

  // Vocabulary lookups; their errors are plain (the commands make them usage errors).
  std::string categoryID(const Ctx& ctx, const std::string& ref, const std::vector<std::string>& entityTypes);
  std::string statusID(const Ctx& ctx, const std::string& entityType, const std::string& name);
  std::string sprintID(const Ctx& ctx, const std::string& ref);

  // Summaries of items, shared by every domain's lists and detail views.
  RequirementSummary requirementSummary(const Ctx& ctx, client::Requirement r);
  // What requirement summaries are made with, read once for a list of them: the workflows
  // and categories (in the order requirementSummary reads them), the sprints' names once
  // an item is in a sprint.
  struct RequirementLookups {
    Shared<std::map<std::string, client::Status>> Statuses;
    Shared<std::map<std::string, client::Category>> Categories;
    std::optional<NameMap> Sprints{};
  };
  RequirementLookups requirementLookups(const Ctx& ctx);
  // The record's texts move into the summary; what is left of it stays with the caller.
  RequirementSummary requirementSummary(const Ctx& ctx, client::Requirement&& r, RequirementLookups& names);
  ConstraintSummary constraintSummary(const Ctx& ctx, const client::Constraint& c);
  std::vector<DefectSummary> defectSummaries(const Ctx& ctx, const std::vector<client::Defect>& defects);
  NameMap defectIdentifiers(const Ctx& ctx);
  // The records' texts move into the summaries.
  std::vector<TestCaseSummary> testCaseSummaries(const Ctx& ctx, std::vector<client::TestCase> cases);

  // The comments and assignees of an item, as every detail view shows them (comments.cpp).
  std::vector<CommentView> comments(const Ctx& ctx, const std::string& ownerType, const std::string& ownerID);
  std::vector<std::string> assignees(const Ctx& ctx, const std::function<std::vector<client::Assignment>()>& load);

  // The status ID of name in entityType's workflow; "" for a blank name (the default).
  std::string initialStatus(const Ctx& ctx, const std::string& entityType, const std::string& name);

 private:
  std::mutex mu_;  // guards product_ and cache_, never held across a server call
  std::optional<client::Product> product_;
  using Slot = std::pair<std::type_index, std::string>;
  std::map<Slot, std::shared_ptr<const void>> cache_;
};

// The one item a reference names in items: an exact key, else a key prefix of 4 or more
// characters (any case) or the extra test; none is NotFoundError, several AmbiguousError.
template <class T>
T match(const std::string& kind, const std::string& ref, const std::vector<T>& items,
        const std::function<std::string(const T&)>& key, const std::function<std::string(const T&)>& label,
        const std::function<bool(const T&, const std::string&)>& extra = nullptr);

// "^[A-Za-z][A-Za-z0-9]{0,5}-[1-9][0-9]{0,9}$" after trimming.
bool IsIdentifier(const std::string& text);
// Criticality order: critical 0, high 1, medium 2, low 3, anything else 4.
int rank(const std::string& criticality);
// Priority order: 1 first; 0 or less after every real priority.
int64_t priorityRank(int64_t priority);
// The first 8 characters of an ID (the whole ID when shorter).
std::string ShortID(const std::string& id);
using text::containsFold;
using text::equalFold;
using text::lower;
using text::trim;

}  // namespace trevok::ops

#include "ops/match.inl"
