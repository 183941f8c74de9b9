// The client of the Trevok server's REST API: the transport (requests under /api/v1,
// bearer token, retries of safe methods, the data/error envelopes) and one typed call per
// resource. A Client is made per command and used by one thread at a time; it keeps one
// connection open for all its requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "client/http.h"
#include "client/records.h"

namespace trevok::client {

// Waiting time before retry n (0-based).
using Backoff = std::function<std::chrono::nanoseconds(int attempt)>;

// 500 ms shifted left by n, at most 8 s: waits of 0.5, 1 and 2 s for three retries.
std::chrono::nanoseconds defaultBackoff(int attempt);

class Client;
using Option = std::function<void(Client&)>;

// The bearer token; empty sends no Authorization header.
Option WithToken(std::string token);
// The User-Agent header; empty sends none.
Option WithUserAgent(std::string userAgent);
// Permits plain HTTP to a host that is not this machine.
Option WithAllowHTTP();
// Replaces the wait between attempts (false when the context ended first); for tests.
Option WithWait(std::function<bool(const Ctx&, std::chrono::nanoseconds)> wait);

// Decodes the `data` of a success answer into the caller's destination.
using Decoder = std::function<void(const nlohmann::json& data)>;

// Reads a whole success answer (valid UTF-8) by a faster way when it can; false leaves
// the destination as it was and the answer to the Decoder.
using BodyDecoder = std::function<bool(const std::string& body)>;

// Strings that are not UTF-8, in a request and in its answer: replaced by U+FFFD, or
// kept as they are (a document body is stored byte for byte, whatever its bytes).
enum class Strings { Replace, KeepBytes };

// A Decoder that reads `data` into v with the record's JSON form.
template <class T>
Decoder into(T& v) {
  return [&v](const nlohmann::json& data) { data.get_to(v); };
}

class Client {
 public:
  // Normalizes the server address and applies the options in order. Throws the address
  // errors, and the plain-HTTP refusal (class PlainHTTPRefused) for http:// to a host
  // that is not local unless plain HTTP is allowed, whether or not a token is set.
  static Client New(const std::string& server, const std::vector<Option>& options = {});

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // The normalized server address.
  std::string Server() const;

  // Sends a request to an API path (relative to /api/v1) with an optional JSON body and
  // decodes the answer's `data` with decode when given. A status outside 2xx throws its
  // APIError; 204 or an empty body succeeds without decoding. fast, when given, is tried
  // on the answer first. strings says what happens to texts that are not UTF-8.
  void Do(const Ctx& ctx, std::string_view method, std::string_view path,
          const std::optional<nlohmann::ordered_json>& body, const Decoder& decode = nullptr,
          const BodyDecoder& fast = nullptr, Strings strings = Strings::Replace) const;

  // Sends a request and returns the answer whatever its status.
  Response Raw(const Ctx& ctx, std::string_view method, std::string_view path, std::string_view contentType,
               const std::optional<std::string>& body) const;

  // --- calls outside a product ---
  ServerVersion Version(const Ctx& ctx) const;
  User Me(const Ctx& ctx) const;
  std::vector<client::Product> Products(const Ctx& ctx) const;
  client::Product Product(const Ctx& ctx, const std::string& productID) const;

  // --- backlog: requirements and tasks ---
  // Empty filters are not sent.
  std::vector<client::Requirement> Requirements(const Ctx& ctx, const std::string& product, const std::string& kind,
                                                const std::string& categoryID, const std::string& statusID,
                                                const std::string& sprintID, const std::string& archived) const;
  client::Requirement Requirement(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<client::Requirement> RequirementChildren(const Ctx& ctx, const std::string& product,
                                                       const std::string& id) const;
  std::vector<Assignment> RequirementAssignees(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<CapabilityLink> RequirementCapabilityLinks(const Ctx& ctx, const std::string& product,
                                                         const std::string& id) const;
  std::vector<client::TestCase> RequirementTestCases(const Ctx& ctx, const std::string& product,
                                                     const std::string& id) const;
  std::vector<client::Defect> RequirementDefects(const Ctx& ctx, const std::string& product,
                                                 const std::string& id) const;
  client::Requirement CreateRequirement(const Ctx& ctx, const std::string& product,
                                        const RequirementCreate& create) const;
  client::Requirement UpdateRequirement(const Ctx& ctx, const std::string& product, const std::string& id,
                                        const RequirementPatch& patch) const;
  // childrenMode is sent as the query key "children" when not empty.
  void DeleteRequirement(const Ctx& ctx, const std::string& product, const std::string& id,
                         const std::string& childrenMode) const;

  // --- constraints ---
  std::vector<client::Constraint> Constraints(const Ctx& ctx, const std::string& product) const;
  client::Constraint Constraint(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<CapabilityLink> ConstraintCapabilityLinks(const Ctx& ctx, const std::string& product,
                                                        const std::string& id) const;
  std::vector<ConstraintTestCase> ConstraintTestCases(const Ctx& ctx, const std::string& product,
                                                      const std::string& id) const;
  client::Constraint CreateConstraint(const Ctx& ctx, const std::string& product, const ConstraintCreate& create) const;
  client::Constraint UpdateConstraint(const Ctx& ctx, const std::string& product, const std::string& id,
                                      const ConstraintPatch& patch) const;
  void LinkConstraintCapability(const Ctx& ctx, const std::string& product, const std::string& id,
                                const std::string& capabilityID) const;
  void UnlinkConstraintCapability(const Ctx& ctx, const std::string& product, const std::string& id,
                                  const std::string& capabilityID) const;

  // --- defects and comments ---
  std::vector<client::Defect> Defects(const Ctx& ctx, const std::string& product, const std::string& archived) const;
  client::Defect Defect(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<DefectLink> DefectLinks(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<Assignment> DefectAssignees(const Ctx& ctx, const std::string& product, const std::string& id) const;
  client::Defect CreateDefect(const Ctx& ctx, const std::string& product, const DefectCreate& create) const;
  client::Defect UpdateDefect(const Ctx& ctx, const std::string& product, const std::string& id,
                              const DefectPatch& patch) const;
  void AddDefectLink(const Ctx& ctx, const std::string& product, const std::string& id, const std::string& targetType,
                     const std::string& targetID) const;
  void RemoveDefectLink(const Ctx& ctx, const std::string& product, const std::string& id,
                        const std::string& linkID) const;
  void DeleteDefect(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<client::Comment> Comments(const Ctx& ctx, const std::string& product, const std::string& ownerType,
                                        const std::string& ownerID) const;
  client::Comment CreateComment(const Ctx& ctx, const std::string& product, const std::string& ownerType,
                                const std::string& ownerID, const std::string& body) const;

  // --- lookup lists and structure ---
  std::vector<client::Category> Categories(const Ctx& ctx, const std::string& product,
                                           const std::string& entityType) const;
  std::vector<client::Status> Statuses(const Ctx& ctx, const std::string& product, const std::string& entityType) const;
  std::vector<Member> Members(const Ctx& ctx, const std::string& product) const;
  std::vector<Sprint> Sprints(const Ctx& ctx, const std::string& product) const;
  std::vector<Milestone> Milestones(const Ctx& ctx, const std::string& product) const;
  std::vector<PyramidLevel> PyramidLevels(const Ctx& ctx, const std::string& product) const;
  std::vector<RuntimeEnvironment> RuntimeEnvironments(const Ctx& ctx, const std::string& product) const;
  std::vector<client::Component> Components(const Ctx& ctx, const std::string& product) const;
  client::Component CreateComponent(const Ctx& ctx, const std::string& product, const ComponentWrite& write) const;
  client::Component UpdateComponent(const Ctx& ctx, const std::string& product, const std::string& id,
                                    const ComponentWrite& write) const;
  void DeleteComponent(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<client::Capability> Capabilities(const Ctx& ctx, const std::string& product) const;
  std::vector<RequirementLink> CapabilityRequirementLinks(const Ctx& ctx, const std::string& product,
                                                          const std::string& id) const;
  std::vector<client::TestCase> CapabilityTestCases(const Ctx& ctx, const std::string& product,
                                                    const std::string& id) const;
  std::vector<client::Defect> CapabilityDefects(const Ctx& ctx, const std::string& product,
                                                const std::string& id) const;
  std::vector<client::Constraint> CapabilityConstraints(const Ctx& ctx, const std::string& product,
                                                        const std::string& id) const;
  client::Capability CreateCapability(const Ctx& ctx, const std::string& product, const CapabilityWrite& write) const;
  client::Capability UpdateCapability(const Ctx& ctx, const std::string& product, const std::string& id,
                                      const CapabilityWrite& write) const;
  void DeleteCapability(const Ctx& ctx, const std::string& product, const std::string& id) const;
  void LinkCapabilityRequirement(const Ctx& ctx, const std::string& product, const std::string& id,
                                 const std::string& requirementID) const;
  void UnlinkCapabilityRequirement(const Ctx& ctx, const std::string& product, const std::string& id,
                                   const std::string& requirementID) const;

  // --- test cases, campaigns and test runs ---
  std::vector<client::TestCase> TestCases(const Ctx& ctx, const std::string& product,
                                          const std::string& testIdentifier) const;
  client::TestCase TestCase(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<client::Constraint> TestCaseConstraints(const Ctx& ctx, const std::string& product,
                                                      const std::string& id) const;
  std::vector<TestCaseRequirement> TestCaseRequirements(const Ctx& ctx, const std::string& product,
                                                        const std::string& id) const;
  std::vector<std::string> TestCaseEnvironments(const Ctx& ctx, const std::string& product,
                                                const std::string& id) const;
  std::vector<CampaignResult> TestCaseResults(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<client::Defect> TestCaseDefects(const Ctx& ctx, const std::string& product, const std::string& id) const;
  client::TestCase CreateTestCase(const Ctx& ctx, const std::string& product, const TestCaseCreate& create) const;
  client::TestCase UpdateTestCase(const Ctx& ctx, const std::string& product, const std::string& id,
                                  const TestCasePatch& patch) const;
  void LinkTestCaseRequirement(const Ctx& ctx, const std::string& product, const std::string& id,
                               const std::string& requirementID) const;
  void UnlinkTestCaseRequirement(const Ctx& ctx, const std::string& product, const std::string& id,
                                 const std::string& requirementID) const;
  void LinkTestCaseConstraint(const Ctx& ctx, const std::string& product, const std::string& id,
                              const std::string& constraintID) const;
  void UnlinkTestCaseConstraint(const Ctx& ctx, const std::string& product, const std::string& id,
                                const std::string& constraintID) const;
  std::vector<client::Campaign> Campaigns(const Ctx& ctx, const std::string& product) const;
  client::CampaignProgress CampaignProgress(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<CampaignResult> CampaignResults(const Ctx& ctx, const std::string& product, const std::string& id) const;
  // The run is taken by value: give it with std::move, and its results are freed once the
  // request is encoded.
  TestRunReport IngestTestRun(const Ctx& ctx, const std::string& product, TestRun run) const;
  // The same with the body already written (encodeTestRun's text).
  TestRunReport IngestTestRunText(const Ctx& ctx, const std::string& product, std::string body) const;
  // The same with a body made while it is sent (the JSON text encodeTestRun would give, in
  // pieces; see TestRunUpload). Nothing when the answer or the end of the connection came
  // before the whole body was taken from source: the server had no complete request, so
  // the run was not recorded and may be sent again.
  std::optional<TestRunReport> IngestTestRunStreamed(const Ctx& ctx, const std::string& product,
                                                     const HTTP::BodySource& source, const bool& sourceEnded) const;

  // --- documents and the specification ---
  // Empty filters are not sent; withBody sends body=true.
  std::vector<client::Document> Documents(const Ctx& ctx, const std::string& product, const std::string& state,
                                          const std::string& format, const std::string& search, bool withBody) const;
  client::Document Document(const Ctx& ctx, const std::string& product, const std::string& id) const;
  std::vector<client::DocumentRevision> DocumentRevisions(const Ctx& ctx, const std::string& product,
                                                          const std::string& id) const;
  client::DocumentRevision DocumentRevision(const Ctx& ctx, const std::string& product, const std::string& id,
                                            int64_t revision) const;
  // from and to are sent only when greater than 0.
  client::DocumentDiff DocumentDiff(const Ctx& ctx, const std::string& product, const std::string& id, int64_t from,
                                    int64_t to) const;
  // targetType "test_case", "constraint", or anything else for requirements.
  std::vector<LinkedItem> DocumentLinks(const Ctx& ctx, const std::string& product, const std::string& id,
                                        const std::string& targetType) const;
  client::Document CreateDocument(const Ctx& ctx, const std::string& product, const DocumentCreate& create) const;
  client::Document UpdateDocument(const Ctx& ctx, const std::string& product, const std::string& id,
                                  const DocumentPatch& patch) const;
  void DeleteDocument(const Ctx& ctx, const std::string& product, const std::string& id) const;
  client::Document RestoreDocument(const Ctx& ctx, const std::string& product, const std::string& id,
                                   int64_t revision) const;
  void LinkDocument(const Ctx& ctx, const std::string& product, const std::string& id, const std::string& targetType,
                    const std::string& targetID) const;
  void UnlinkDocument(const Ctx& ctx, const std::string& product, const std::string& id, const std::string& targetType,
                      const std::string& targetID) const;
  // The product specification in Markdown: the answer body as it is, not enveloped.
  std::string Specification(const Ctx& ctx, const std::string& product, bool withTasks, bool withDrafts) const;

 private:
  friend Option WithToken(std::string);
  friend Option WithUserAgent(std::string);
  friend Option WithAllowHTTP();
  friend Option WithWait(std::function<bool(const Ctx&, std::chrono::nanoseconds)>);
  friend struct TestAccess;

  Client();
  // One request with the retry policy; throws what the last attempt threw.
  Response send(const Ctx& ctx, std::string_view method, std::string_view path, std::string_view contentType,
                const std::optional<std::string>& body, const HTTP::BodySource* stream = nullptr) const;
  // Do with the request body already encoded (JSON text), which is dropped once the
  // answer has come.
  void exchange(const Ctx& ctx, std::string_view method, std::string_view path, std::optional<std::string> bytes,
                const Decoder& decode, const BodyDecoder& fast, Strings strings = Strings::Replace) const;
  // Reads a success answer into the destination (an error answer throws).
  static void decodeAnswer(Response& r, std::string_view method, std::string_view path, const Decoder& decode,
                           const BodyDecoder& fast, Strings strings);
  // One attempt: a response, or an error with whether it may be retried.
  struct Attempt;
  Attempt once(const Ctx& ctx, const std::string& method, const std::string& url, std::string_view contentType,
               const std::optional<std::string>& body, const HTTP::BodySource* stream) const;

  std::string base_;
  std::string token_;
  std::string userAgent_ = "trevok-client";
  int maxRetries_ = 3;
  Backoff backoff_ = defaultBackoff;
  bool insecure_ = false;
  bool local_ = false;  // the server is this machine: never through a proxy
  // Test seams: the wait between attempts, the time limit of one attempt and the cap on
  // an answer's decoded size.
  std::function<bool(const Ctx&, std::chrono::nanoseconds)> wait_;
  std::chrono::milliseconds attemptLimit_{30000};
  uint64_t maxBody_ = kDefaultMaxBody;
  // Made with the first request, so that a client that never sends starts no libcurl.
  mutable std::unique_ptr<HTTP> http_;
};

// The APIError of an answer: the server's error envelope, else the answer's first line
// as the message (empty when it is an HTML page or longer than 200 bytes).
APIError ParseError(const Response& response);

// Whether the chain holds an APIError with status 404, 401, 403.
bool IsNotFound(const Error& e);
bool IsUnauthorized(const Error& e);
bool IsForbidden(const Error& e);

}  // namespace trevok::client
