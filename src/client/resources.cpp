// Reads: the calls outside a product and the GET calls below one.
#include "client/calls.h"

namespace trevok::client {

using S = const std::string&;

ServerVersion Client::Version(const Ctx& ctx) const { return singleRead<ServerVersion>(*this, ctx, "/version"); }

User Client::Me(const Ctx& ctx) const { return singleRead<User>(*this, ctx, "/user/me"); }

std::vector<client::Product> Client::Products(const Ctx& ctx) const {
  return listRead<client::Product>(*this, ctx, "/products");
}

client::Product Client::Product(const Ctx& ctx, S productID) const {
  return singleRead<client::Product>(*this, ctx, productPath(productID));
}

// --- requirements and tasks ---

namespace {

std::string requirementsPath(S product, S kind, S categoryID, S statusID, S sprintID, S archived) {
  Query q{{"kind", {kind}},
          {"category_id", {categoryID}},
          {"status_id", {statusID}},
          {"sprint_id", {sprintID}},
          {"archived", {archived}}};
  return withQuery(productPath(product, {"requirements"}), q);
}

std::string testCasesPath(S product, S testIdentifier) {
  return withQuery(productPath(product, {"test-cases"}), {{"test_identifier", {testIdentifier}}});
}

}  // namespace

std::vector<client::Requirement> Client::Requirements(const Ctx& ctx, S product, S kind, S categoryID, S statusID,
                                                      S sprintID, S archived) const {
  return listRead<client::Requirement>(*this, ctx,
                                       requirementsPath(product, kind, categoryID, statusID, sprintID, archived));
}

client::Requirement Client::Requirement(const Ctx& ctx, S product, S id) const {
  return singleRead<client::Requirement>(*this, ctx, productPath(product, {"requirements", id}));
}

std::vector<client::Requirement> Client::RequirementChildren(const Ctx& ctx, S product, S id) const {
  return listRead<client::Requirement>(*this, ctx, productPath(product, {"requirements", id, "children"}));
}

std::vector<Assignment> Client::RequirementAssignees(const Ctx& ctx, S product, S id) const {
  return listRead<Assignment>(*this, ctx, productPath(product, {"requirements", id, "assignees"}));
}

std::vector<CapabilityLink> Client::RequirementCapabilityLinks(const Ctx& ctx, S product, S id) const {
  return listRead<CapabilityLink>(*this, ctx, productPath(product, {"requirements", id, "capabilities"}));
}

std::vector<client::TestCase> Client::RequirementTestCases(const Ctx& ctx, S product, S id) const {
  return listRead<client::TestCase>(*this, ctx, productPath(product, {"requirements", id, "test-cases"}));
}

std::vector<client::Defect> Client::RequirementDefects(const Ctx& ctx, S product, S id) const {
  return listRead<client::Defect>(*this, ctx, productPath(product, {"requirements", id, "defects"}));
}

// --- constraints ---

std::vector<client::Constraint> Client::Constraints(const Ctx& ctx, S product) const {
  return listRead<client::Constraint>(*this, ctx, productPath(product, {"constraints"}));
}

client::Constraint Client::Constraint(const Ctx& ctx, S product, S id) const {
  return singleRead<client::Constraint>(*this, ctx, productPath(product, {"constraints", id}));
}

std::vector<CapabilityLink> Client::ConstraintCapabilityLinks(const Ctx& ctx, S product, S id) const {
  return listRead<CapabilityLink>(*this, ctx, productPath(product, {"constraints", id, "capabilities"}));
}

std::vector<ConstraintTestCase> Client::ConstraintTestCases(const Ctx& ctx, S product, S id) const {
  return listRead<ConstraintTestCase>(*this, ctx, productPath(product, {"constraints", id, "test-cases"}));
}

// --- defects and comments ---

std::vector<client::Defect> Client::Defects(const Ctx& ctx, S product, S archived) const {
  return listRead<client::Defect>(*this, ctx, withQuery(productPath(product, {"defects"}), {{"archived", {archived}}}));
}

client::Defect Client::Defect(const Ctx& ctx, S product, S id) const {
  return singleRead<client::Defect>(*this, ctx, productPath(product, {"defects", id}));
}

std::vector<DefectLink> Client::DefectLinks(const Ctx& ctx, S product, S id) const {
  return listRead<DefectLink>(*this, ctx, productPath(product, {"defects", id, "links"}));
}

std::vector<Assignment> Client::DefectAssignees(const Ctx& ctx, S product, S id) const {
  return listRead<Assignment>(*this, ctx, productPath(product, {"defects", id, "assignees"}));
}

std::vector<client::Comment> Client::Comments(const Ctx& ctx, S product, S ownerType, S ownerID) const {
  Query q{{"owner_type", {ownerType}}, {"owner_id", {ownerID}}};
  return listRead<client::Comment>(*this, ctx, withQuery(productPath(product, {"comments"}), q));
}

// --- lookup lists and structure ---

std::vector<client::Category> Client::Categories(const Ctx& ctx, S product, S entityType) const {
  return listRead<client::Category>(*this, ctx,
                                    withQuery(productPath(product, {"categories"}), {{"entity_type", {entityType}}}));
}

std::vector<client::Status> Client::Statuses(const Ctx& ctx, S product, S entityType) const {
  return listRead<client::Status>(*this, ctx,
                                  withQuery(productPath(product, {"statuses"}), {{"entity_type", {entityType}}}));
}

std::vector<Member> Client::Members(const Ctx& ctx, S product) const {
  return listRead<Member>(*this, ctx, productPath(product, {"members"}));
}

std::vector<Sprint> Client::Sprints(const Ctx& ctx, S product) const {
  return listRead<Sprint>(*this, ctx, productPath(product, {"sprints"}));
}

std::vector<Milestone> Client::Milestones(const Ctx& ctx, S product) const {
  return listRead<Milestone>(*this, ctx, productPath(product, {"milestones"}));
}

std::vector<PyramidLevel> Client::PyramidLevels(const Ctx& ctx, S product) const {
  return listRead<PyramidLevel>(*this, ctx, productPath(product, {"pyramid-levels"}));
}

std::vector<RuntimeEnvironment> Client::RuntimeEnvironments(const Ctx& ctx, S product) const {
  return listRead<RuntimeEnvironment>(*this, ctx, productPath(product, {"runtime-environments"}));
}

std::vector<client::Component> Client::Components(const Ctx& ctx, S product) const {
  return listRead<client::Component>(*this, ctx, productPath(product, {"components"}));
}

std::vector<client::Capability> Client::Capabilities(const Ctx& ctx, S product) const {
  return listRead<client::Capability>(*this, ctx, productPath(product, {"capabilities"}));
}

std::vector<RequirementLink> Client::CapabilityRequirementLinks(const Ctx& ctx, S product, S id) const {
  return listRead<RequirementLink>(*this, ctx, productPath(product, {"capabilities", id, "requirements"}));
}

std::vector<client::TestCase> Client::CapabilityTestCases(const Ctx& ctx, S product, S id) const {
  return listRead<client::TestCase>(*this, ctx, productPath(product, {"capabilities", id, "test-cases"}));
}

std::vector<client::Defect> Client::CapabilityDefects(const Ctx& ctx, S product, S id) const {
  return listRead<client::Defect>(*this, ctx, productPath(product, {"capabilities", id, "defects"}));
}

std::vector<client::Constraint> Client::CapabilityConstraints(const Ctx& ctx, S product, S id) const {
  return listRead<client::Constraint>(*this, ctx, productPath(product, {"capabilities", id, "constraints"}));
}

// --- test cases and campaigns ---

std::vector<client::TestCase> Client::TestCases(const Ctx& ctx, S product, S testIdentifier) const {
  return listRead<client::TestCase>(*this, ctx, testCasesPath(product, testIdentifier));
}

client::TestCase Client::TestCase(const Ctx& ctx, S product, S id) const {
  return singleRead<client::TestCase>(*this, ctx, productPath(product, {"test-cases", id}));
}

std::vector<client::Constraint> Client::TestCaseConstraints(const Ctx& ctx, S product, S id) const {
  return listRead<client::Constraint>(*this, ctx, productPath(product, {"test-cases", id, "constraints"}));
}

std::vector<TestCaseRequirement> Client::TestCaseRequirements(const Ctx& ctx, S product, S id) const {
  return listRead<TestCaseRequirement>(*this, ctx, productPath(product, {"test-cases", id, "requirements"}));
}

std::vector<std::string> Client::TestCaseEnvironments(const Ctx& ctx, S product, S id) const {
  return listRead<std::string>(*this, ctx, productPath(product, {"test-cases", id, "environments"}));
}

std::vector<CampaignResult> Client::TestCaseResults(const Ctx& ctx, S product, S id) const {
  return listRead<CampaignResult>(*this, ctx, productPath(product, {"test-cases", id, "results"}));
}

std::vector<client::Defect> Client::TestCaseDefects(const Ctx& ctx, S product, S id) const {
  return listRead<client::Defect>(*this, ctx, productPath(product, {"test-cases", id, "defects"}));
}

std::vector<client::Campaign> Client::Campaigns(const Ctx& ctx, S product) const {
  return listRead<client::Campaign>(*this, ctx, productPath(product, {"campaigns"}));
}

client::CampaignProgress Client::CampaignProgress(const Ctx& ctx, S product, S id) const {
  return singleRead<client::CampaignProgress>(*this, ctx, productPath(product, {"campaigns", id, "progress"}));
}

std::vector<CampaignResult> Client::CampaignResults(const Ctx& ctx, S product, S id) const {
  return listRead<CampaignResult>(*this, ctx, productPath(product, {"campaigns", id, "results"}));
}

}  // namespace trevok::client
