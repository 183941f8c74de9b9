// A session on one product: the API client, the product in effect and a memo of the
// product's reference data, plus the lookups that turn a user's reference into one item.
// Every product operation is a method of Session (spread over the files of src/ops/).
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/ref.h"
#include "client/client.h"
#include "ops/comments.h"
#include "ops/constraints.h"
#include "ops/defects.h"
#include "ops/requirements.h"
#include "views/views.h"

namespace trevok::ops {

template <class T>
using Shared = std::shared_ptr<const T>;
using NameMap = std::map<std::string, std::string>;

class Session {
 public:
  Session(std::unique_ptr<client::Client> c, std::string productID)
      : C(std::move(c)), ProductID(std::move(productID)) {}

  std::unique_ptr<client::Client> C;
  std::string ProductID{};

  // The memo: the value under key, loaded once per session. A failed load is not kept.
  template <class T>
  Shared<T> cached(const std::string& key, const std::function<T()>& loader) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (auto it = cache_.find(key); it != cache_.end()) return std::any_cast<Shared<T>>(it->second);
    }
    auto value = std::make_shared<const T>(loader());  // never under the lock
    std::lock_guard<std::mutex> lock(mu_);
    cache_[key] = value;
    return value;
  }
  void forget(std::initializer_list<std::string> keys);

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

  // Summaries of other domains' items.
  RequirementSummary requirementSummary(const Ctx& ctx, client::Requirement r);
  ConstraintSummary constraintSummary(const Ctx& ctx, const client::Constraint& c);
  std::vector<DefectSummary> defectSummaries(const Ctx& ctx, const std::vector<client::Defect>& defects);
  NameMap defectIdentifiers(const Ctx& ctx);
  std::vector<TestCaseSummary> testCaseSummaries(const Ctx& ctx, const std::vector<client::TestCase>& cases);

  // Comments (comments.cpp).
  CommentResult AddComment(const Ctx& ctx, const std::string& ref, const std::string& type, const std::string& body);
  std::pair<std::string, trevok::Ref> commentOwner(const Ctx& ctx, const std::string& type, const std::string& ref);
  std::vector<CommentView> comments(const Ctx& ctx, const std::string& ownerType, const std::string& ownerID);
  std::vector<std::string> assignees(const Ctx& ctx, const std::function<std::vector<client::Assignment>()>& load);

  // Requirements and tasks (requirements.cpp).
  std::vector<RequirementSummary> ListRequirements(const Ctx& ctx, const RequirementQuery& q);
  RequirementDetail ShowRequirement(const Ctx& ctx, const std::string& ref);
  RequirementDetail CreateBacklogItem(const Ctx& ctx, const NewBacklogItem& item);
  RequirementDetail UpdateBacklogItem(const Ctx& ctx, const std::string& ref, const std::optional<std::string>& parent,
                                      std::optional<int64_t> priority, const std::string& kind);
  RequirementDetail SetRequirementStatus(const Ctx& ctx, const std::string& ref, const std::string& status,
                                         const std::string& kind);
  RequirementDetail SetRequirementArchived(const Ctx& ctx, const std::string& ref, bool archived,
                                           const std::string& kind);
  DeletedItem DeleteBacklogItem(const Ctx& ctx, const std::string& ref, const std::string& kind,
                                const std::string& childrenMode);
  std::string initialStatus(const Ctx& ctx, const std::string& entityType, const std::string& name);

  // Constraints (constraints.cpp).
  std::vector<ConstraintSummary> ListConstraints(const Ctx& ctx, const ConstraintQuery& q);
  ConstraintDetail ShowConstraint(const Ctx& ctx, const std::string& ref);
  ConstraintDetail CreateConstraint(const Ctx& ctx, const NewConstraint& in);
  ConstraintDetail UpdateConstraint(const Ctx& ctx, const ConstraintChange& in);
  std::vector<EvidenceView> constraintTestCases(const Ctx& ctx, const std::string& constraintID);

  // Defects (defects.cpp).
  std::vector<DefectSummary> ListDefects(const Ctx& ctx, const DefectQuery& q);
  DefectDetail ShowDefect(const Ctx& ctx, const std::string& ref);
  DefectDetail CreateDefect(const Ctx& ctx, const NewDefect& in);
  DefectDetail UpdateDefect(const Ctx& ctx, const std::string& ref, std::optional<int64_t> priority);
  DefectDetail SetDefectStatus(const Ctx& ctx, const StatusChange& change);
  DefectDetail LinkDefect(const Ctx& ctx, const DefectLinks& in);
  DefectDetail SetDefectArchived(const Ctx& ctx, const std::string& ref, bool archived);
  ArchiveResult SetArchived(const Ctx& ctx, const ArchiveChange& in);
  trevok::Ref DeleteDefect(const Ctx& ctx, const std::string& ref);
  std::string linkLabel(const Ctx& ctx, const std::string& linkID, const std::string& targetType,
                        const std::string& targetID);
  std::vector<LinkView> defectTargets(const Ctx& ctx, const std::vector<std::string>& requirements,
                                      const std::vector<std::string>& testCases,
                                      const std::vector<std::string>& components,
                                      const std::vector<std::string>& capabilities);

 private:
  std::mutex mu_;  // guards product_ and cache_, never held across a server call
  std::optional<client::Product> product_;
  std::map<std::string, std::any> cache_;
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
// Case-insensitive containment; an empty part is in every text.
bool containsFold(const std::string& text, const std::string& part);
// The first 8 characters of an ID (the whole ID when shorter).
std::string ShortID(const std::string& id);
std::string lower(std::string s);
std::string trim(const std::string& s);
bool equalFold(const std::string& a, const std::string& b);

}  // namespace trevok::ops

#include "ops/match.inl"
