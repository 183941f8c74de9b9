// The records the server's REST API exchanges, with their JSON forms.
//
// Reading: unknown keys are ignored; a missing key or null leaves the zero value; a key
// of the wrong type is an error. Writing: keys in the order listed here; fields marked
// "omit empty" are left out when they hold the zero value; std::optional fields of the
// patch records are written exactly when set, even when set to "", false or 0, which is
// how a patch clears a value.
//
// Every field has a default initializer, so that records can be written with designated
// initializers (`RequirementPatch{.ParentID = ""}`) without warnings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::client {

using Counts = std::map<std::string, int64_t>;

struct ServerVersion {
  std::string Version{};
  int64_t APILevel = 0;
};

struct TokenRestriction {
  std::vector<std::string> Scopes{};
  std::string RoleCap{};
  std::optional<std::vector<std::string>> Products{};  // absent: every product
};

struct User {
  std::string ID{};
  std::string Username{};
  std::string Email{};
  std::string DisplayName{};
  bool IsAdmin = false;
  std::string Status{};
  std::optional<TokenRestriction> Token{};  // omitted when absent
};

struct Product {
  std::string ID{};
  std::string Name{};
  std::string Description{};
  std::string EstimationMode{};
  std::string WorkflowMode{};
  std::string CreatedAt{};
  std::string UpdatedAt{};
};

struct Member {
  std::string UserID{};
  std::string Username{};
  std::string Role{};
};

struct Category {
  std::string ID{};
  std::string EntityType{};
  std::string Name{};
  std::string Prefix{};
  int64_t Position = 0;
};

struct Status {
  std::string ID{};
  std::string EntityType{};
  std::string Name{};
  int64_t Position = 0;
  bool IsDefault = false;
  bool IsClosed = false;
  bool IsActive = false;
};

struct Sprint {
  std::string ID{};
  std::string Name{};
  std::string Status{};
  std::string StartDate{};
  std::string EndDate{};
};

struct Milestone {
  std::string ID{};
  std::string Name{};
  std::string Type{};
  std::string DueDate{};
};

struct PyramidLevel {
  std::string ID{};
  std::string ParentID{};
  std::string Name{};
};

struct RuntimeEnvironment {
  std::string ID{};
  std::string Name{};
};

// A document linked to a requirement, constraint or test case.
struct DocumentRef {
  std::string ID{};  // omit empty
  std::string Identifier{};
  std::string Title{};  // omit empty
  std::string State{};  // omit empty
};

struct Requirement {
  std::string ID{};
  std::string Identifier{};
  int64_t SequenceNumber = 0;
  std::string ProductID{};
  std::string Kind{};
  std::string ParentID{};
  std::string CategoryID{};
  std::string Title{};
  std::string Description{};
  std::string DefinitionOfDone{};
  std::string StatusID{};
  std::string MilestoneID{};
  std::string SprintID{};
  std::string Estimation{};
  int64_t Priority = 0;
  bool IsCoarse = false;
  bool IsActive = false;
  bool Archived = false;
  std::string ArchivedAt{};
  std::string CreatedAt{};
  std::string UpdatedAt{};
  std::vector<DocumentRef> Documents{};  // omit empty
};

// Every field but Title is omitted when empty (Priority when 0).
struct RequirementCreate {
  std::string Kind{};
  std::string ParentID{};
  std::string CategoryID{};
  std::string Title{};
  std::string Description{};
  std::string DefinitionOfDone{};
  std::string StatusID{};
  int64_t Priority = 0;
  std::vector<std::string> CapabilityIDs{};
};

struct RequirementPatch {
  std::optional<std::string> StatusID{};
  std::optional<bool> IsActive{};
  std::optional<std::string> ParentID{};
  std::optional<bool> Archived{};
  std::optional<int64_t> Priority{};
};

struct Assignment {
  std::string UserID{};
};

struct CapabilityLink {
  std::string CapabilityID{};
};

struct RequirementLink {
  std::string RequirementID{};
};

struct Constraint {
  std::string ID{};
  std::string Identifier{};
  std::string ProductID{};
  std::string CategoryID{};
  int64_t SequenceNumber = 0;
  std::string Title{};
  std::string Description{};
  std::string ComplianceState{};
  std::string MilestoneID{};
  int64_t Priority = 0;
  std::string CreatedAt{};
  std::string UpdatedAt{};
  std::vector<DocumentRef> Documents{};  // omit empty
};

// Every field but Title is omitted when empty.
struct ConstraintCreate {
  std::string CategoryID{};
  std::string Title{};
  std::string Description{};
  std::string ComplianceState{};
};

struct ConstraintPatch {
  std::optional<std::string> CategoryID{};
  std::optional<std::string> Title{};
  std::optional<std::string> Description{};
  std::optional<std::string> ComplianceState{};
};

struct LatestResult {
  std::string CampaignID{};
  std::string EnvironmentName{};
  std::string Status{};
  std::string ExecutedAt{};
};

struct NamedRef {
  std::string ID{};
  std::string Name{};
};

struct Defect {
  std::string ID{};
  std::string ProductID{};
  std::string Identifier{};
  int64_t SequenceNumber = 0;
  std::string Title{};
  std::string Description{};
  std::string Criticality{};
  std::string StatusID{};
  std::string MilestoneID{};
  std::string SprintID{};
  std::string EnvironmentID{};
  std::string Estimation{};
  int64_t Priority = 0;
  bool IsActive = false;
  bool Archived = false;
  std::string ArchivedAt{};
  std::string CreatedAt{};
  std::string UpdatedAt{};
};

// Every field but Title is omitted when empty (Priority when 0).
struct DefectCreate {
  std::string Title{};
  std::string Description{};
  std::string Criticality{};
  std::string StatusID{};
  std::string EnvironmentID{};
  int64_t Priority = 0;
};

struct DefectPatch {
  std::optional<std::string> StatusID{};
  std::optional<bool> Archived{};
  std::optional<int64_t> Priority{};
};

struct DefectLink {
  std::string ID{};
  std::string TargetType{};
  std::string TargetID{};
};

struct Component {
  std::string ID{};
  std::string Name{};
  std::string Description{};
  std::string MilestoneID{};
};

// Used for creation and change alike: only the fields set are sent.
struct ComponentWrite {
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
};

struct Capability {
  std::string ID{};
  std::string ComponentID{};
  std::string Name{};
  std::string Description{};
  std::string MilestoneID{};
};

// Used for creation and change alike: only the fields set are sent.
struct CapabilityWrite {
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
  std::optional<std::string> ComponentID{};
};

struct Comment {
  std::string ID{};
  std::string UserID{};
  std::string Body{};
  std::string CreatedAt{};
};

struct TestCase {
  std::string ID{};
  std::string ComponentID{};
  std::string CapabilityID{};
  std::string Title{};
  std::string Description{};
  std::string ExecutionMode{};
  std::string TestIdentifier{};
  std::string PyramidLevelID{};
  std::vector<DocumentRef> Documents{};  // omit empty
};

// A test case as linked to a constraint: the test case's keys at the top level, its
// latest result (null when it has none) and the capabilities the link goes through.
struct ConstraintTestCase : TestCase {
  std::optional<client::LatestResult> LatestResult{};
  std::vector<NamedRef> Via{};
};

// Title and ExecutionMode are always sent; the rest is omitted when empty.
struct TestCaseCreate {
  std::string Title{};
  std::string Description{};
  std::string ExecutionMode{};
  std::string TestIdentifier{};
  std::string CapabilityID{};
  std::string ComponentID{};
  std::string PyramidLevelID{};
};

struct TestCasePatch {
  std::optional<std::string> ComponentID{};
  std::optional<std::string> CapabilityID{};
};

struct TestCaseRequirement {
  std::string RequirementID{};
  std::string LinkType{};
};

struct CampaignResult {
  std::string ID{};
  std::string CampaignID{};
  std::string TestCaseID{};
  std::string TestTitle{};
  std::string EnvironmentID{};
  std::string EnvironmentName{};
  std::string Status{};
  std::string DefectID{};
  std::string ExecutedAt{};
};

struct Campaign {
  std::string ID{};
  std::string Name{};
  std::string Description{};
  std::string Status{};
  std::string StartsAt{};
  std::string EndsAt{};
  std::string ClosedAt{};
};

struct CampaignProgress {
  client::Counts Counts{};
  std::string Verdict{};
};

struct TestRunResult {
  std::string TestIdentifier{};
  std::string Status{};
  std::string Output{};    // omit empty
  int64_t DurationMS = 0;  // omit 0
};

// Source and Results are always sent; the rest is omitted when empty (DryRun when false).
struct TestRun {
  std::string Source{};
  std::string CampaignID{};
  std::string Environment{};
  std::string Revision{};
  std::string Branch{};
  bool DryRun = false;
  std::vector<TestRunResult> Results{};
};

struct TestRunOutcome {
  std::string TestIdentifier{};
  int64_t Reported = 0;
  std::string Status{};
  std::string Outcome{};
  std::string TestCaseID{};        // omit empty
  std::string ResultID{};          // omit empty
  std::string PreviousStatus{};    // omit empty
  std::string DefectID{};          // omit empty
  std::string DefectIdentifier{};  // omit empty
  std::string Defect{};            // omit empty
};

// The server's answer to a submitted test run.
struct TestRunReport {
  bool Recorded = false;
  bool DryRun = false;
  std::optional<NamedRef> Campaign{};  // null when absent
  std::string Environment{};
  client::Counts Summary{};
  std::vector<TestRunOutcome> Results{};
};

struct Document {
  std::string ID{};
  std::string Identifier{};
  std::string ProductID{};
  int64_t SequenceNumber = 0;
  std::string Title{};
  std::string Body{};
  std::string Format{};
  std::string State{};
  std::string SupersededByID{};
  std::string ComponentID{};
  std::string CapabilityID{};
  std::string MilestoneID{};
  int64_t Revision = 0;
  std::string FileName{};
  std::string CreatedAt{};
  std::string UpdatedAt{};
};

// Every field but Title is omitted when empty.
struct DocumentCreate {
  std::string Title{};
  std::string Body{};
  std::string Format{};
  std::string State{};
  std::string SupersededByID{};
  std::string ComponentID{};
  std::string CapabilityID{};
  std::string MilestoneID{};
};

struct DocumentPatch {
  std::optional<std::string> Title{};
  std::optional<std::string> Body{};
  std::optional<std::string> Format{};
  std::optional<std::string> State{};
  std::optional<std::string> SupersededByID{};
  std::optional<std::string> ComponentID{};
  std::optional<std::string> CapabilityID{};
  std::optional<std::string> MilestoneID{};
};

struct DocumentRevision {
  int64_t Revision = 0;
  std::string Title{};
  std::string Format{};
  std::string Body{};
  std::string UserID{};
  std::string CreatedAt{};
};

struct DocumentDiffLine {
  std::string Op{};
  std::string Text{};
  int64_t Old = 0;
  int64_t New = 0;
};

struct DocumentDiff {
  DocumentRevision From{};
  DocumentRevision To{};
  bool TitleChanged = false;
  bool FormatChanged = false;
  std::string Unified{};
  std::vector<DocumentDiffLine> Lines{};
};

struct LinkedItem {
  std::string ID{};
  std::string Identifier{};
  std::string Title{};
  std::string TestIdentifier{};  // omit empty
};

// Every record of this file, for declarations made once per record.
// clang-format off
#define TREVOK_CLIENT_RECORDS(X) \
  X(ServerVersion) \
  X(TokenRestriction) \
  X(User) \
  X(Product) \
  X(Member) \
  X(Category) \
  X(Status) \
  X(Sprint) \
  X(Milestone) \
  X(PyramidLevel) \
  X(RuntimeEnvironment) \
  X(DocumentRef) \
  X(Requirement) \
  X(RequirementCreate) \
  X(RequirementPatch) \
  X(Assignment) \
  X(CapabilityLink) \
  X(RequirementLink) \
  X(Constraint) \
  X(ConstraintCreate) \
  X(ConstraintPatch) \
  X(LatestResult) \
  X(NamedRef) \
  X(Defect) \
  X(DefectCreate) \
  X(DefectPatch) \
  X(DefectLink) \
  X(Component) \
  X(ComponentWrite) \
  X(Capability) \
  X(CapabilityWrite) \
  X(Comment) \
  X(TestCase) \
  X(ConstraintTestCase) \
  X(TestCaseCreate) \
  X(TestCasePatch) \
  X(TestCaseRequirement) \
  X(CampaignResult) \
  X(Campaign) \
  X(CampaignProgress) \
  X(TestRunResult) \
  X(TestRun) \
  X(TestRunOutcome) \
  X(TestRunReport) \
  X(Document) \
  X(DocumentCreate) \
  X(DocumentPatch) \
  X(DocumentRevision) \
  X(DocumentDiffLine) \
  X(DocumentDiff) \
  X(LinkedItem)
// clang-format on

// The records the server answers with in lists (GET of a collection). Only these get the
// fast list reader: it is a large template, and records that are only sent or read one at
// a time have no use for it.
// clang-format off
#define TREVOK_CLIENT_LIST_RECORDS(X) \
  X(Product) \
  X(Member) \
  X(Category) \
  X(Status) \
  X(Sprint) \
  X(Milestone) \
  X(PyramidLevel) \
  X(RuntimeEnvironment) \
  X(Requirement) \
  X(Assignment) \
  X(CapabilityLink) \
  X(RequirementLink) \
  X(Constraint) \
  X(Defect) \
  X(DefectLink) \
  X(Component) \
  X(Capability) \
  X(Comment) \
  X(TestCase) \
  X(ConstraintTestCase) \
  X(TestCaseRequirement) \
  X(CampaignResult) \
  X(Campaign) \
  X(Document) \
  X(DocumentRevision) \
  X(LinkedItem)
// clang-format on

// JSON forms, found by nlohmann through argument-dependent lookup:
// `nlohmann::ordered_json j = record;` and `json.get<Record>()`. Reading throws
// trevok::Error naming the key whose value has the wrong type.
// T is a type name: it cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TREVOK_CLIENT_DECLARE_JSON(T)                  \
  void to_json(nlohmann::ordered_json& j, const T& v); \
  void from_json(const nlohmann::json& j, T& v);       \
  void from_json(const nlohmann::ordered_json& j, T& v);
TREVOK_CLIENT_RECORDS(TREVOK_CLIENT_DECLARE_JSON)
// NOLINTEND(bugprone-macro-parentheses)
#undef TREVOK_CLIENT_DECLARE_JSON

// readListAnswer reads a whole answer whose data is a list of records, faster; it returns
// false, leaving out as it was, wherever the answer needs the general reading (faults
// included). A body with spare capacity for the parser's look-ahead is read in place,
// without a copy.
#define TREVOK_CLIENT_DECLARE_LIST_READER(T) bool readListAnswer(const std::string& body, std::vector<T>& out);
TREVOK_CLIENT_LIST_RECORDS(TREVOK_CLIENT_DECLARE_LIST_READER)
#undef TREVOK_CLIENT_DECLARE_LIST_READER

// The same for the answer to a submitted test run, which holds an outcome for every test
// of the run.
bool readTestRunAnswer(const std::string& body, TestRunReport& out);

// A test run as IngestTestRun sends it: the text of its JSON form (compact), written
// straight from the record, without a JSON value of the whole run in between.
std::string encodeTestRun(const TestRun& run);
// The same in pieces: the text up to the results' list, one result (after a comma unless
// first), and "]}" closes it.
std::string encodeTestRunHead(const TestRun& run);
void appendTestRunResult(std::string& out, const TestRunResult& r, bool first);
void appendTestRunResult(std::string& out, std::string_view identifier, std::string_view status,
                         std::string_view output, int64_t durationMS, bool first);

}  // namespace trevok::client
