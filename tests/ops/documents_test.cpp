// Document operations over HTTP against the fake server: the assembled page, placement
// and superseding on create and update, link resolution (nothing linked when an item
// fails), revisions with authors, diffs and restores, and the document files of an export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/quote.h"
#include "fixture.h"
#include "ops/documents.h"
#include "ops/export.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using fake::Scripted;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string PP = "/api/v1/products/p1";
// The documents, their link targets and the tests share these ids, so an expected path can be
// compared in full.
const std::string DOC1 = "c1aaaaaa-0000-4000-8000-000000000001";
const std::string DOC2 = "c2aaaaaa-0000-4000-8000-000000000002";
const std::string FR1 = "r1aaaaaa-0000-4000-8000-000000000001";
const std::string TK1 = "r2aaaaaa-0000-4000-8000-000000000002";
const std::string SC1 = "k1aaaaaa-0000-4000-8000-000000000001";
const std::string TC1 = "t1aaaaaa-0000-4000-8000-000000000001";
// A NUL, a CR, a multi-byte character and no final line feed: stored and returned as it is.
const std::string RAW = std::string("a\0b\r\n\xc3\xbc end", 11);

// Makes a plain current markdown document at revision 1. The fields in more are laid over these
// defaults.
nlohmann::json document(const std::string& id, const std::string& identifier, const std::string& title,
                        nlohmann::json more = nlohmann::json::object()) {
  nlohmann::json d = {{"id", id},
                      {"identifier", identifier},
                      {"title", title},
                      {"format", "markdown"},
                      {"state", "current"},
                      {"revision", 1},
                      {"updated_at", "2026-01-05T10:00:00Z"}};
  // update() replaces a value under the same key whole and adds new keys. DOC-1 thus turns from
  // markdown to json and from revision 1 to 2.
  d.update(more);
  return d;
}

nlohmann::json seed() {
  nlohmann::json s = testing::Seed()
                         .user("tok", "u-ann", "ann")
                         .product("p1", "Ledger")
                         .member("u-ann", "ann", "owner")
                         .category("cat-fr", "requirement", "Functional", "FR", 1)
                         .category("cat-sc", "constraint", "Security", "SC", 1)
                         .status("st-open", "requirement", "Open", 1, testing::Seed::Default)
                         .milestone("m1", "Release 1")
                         .component("comp-bank", "Banking")
                         .capability("cap-import", "Statement import", "comp-bank")
                         .requirement(FR1, "FR-1", "Import statements")
                         .task(TK1, "FR-2", "Write the importer")
                         .constraint(SC1, "SC-1", "Encrypt at rest")
                         .testCase(TC1, "Import with umlauts", "automatic", {{"test_identifier", "TestImport"}})
                         .build();
  // nlohmann::json reads a braced list as an object only if each element is a pair that starts
  // with a string. The elements here are objects, so this becomes an array, as do the links and
  // revisions. DOC-1 keeps the state "current" although it names a successor, and its revision
  // number has to agree with its two stored revisions.
  s["products"][0]["documents"] = {
      document(
          DOC1, "DOC-1", "Import protocol",
          {{"format", "json"},
           {"body", "{\"a\": 1}\n"},
           {"superseded_by_id", DOC2},
           {"component_id", "comp-bank"},
           {"milestone_id", "m1"},
           {"file_name", "DOC-1.json"},
           {"links",
            {{{"target_type", "requirement"}, {"target_id", FR1}}, {{"target_type", "test_case"}, {"target_id", TC1}}}},
           {"revisions",
            {{{"revision", 1},
              {"title", "Import protocol"},
              {"format", "yaml"},
              {"body", "a: 1\n"},
              {"user_id", "u-ann"},
              {"created_at", "t1"}},
             {{"revision", 2},
              {"title", "Import protocol"},
              {"format", "json"},
              {"body", "{\"a\": 1}\n"},
              {"user_id", "u-gone-1234-5678"},
              {"created_at", "t2"}}}},
           {"revision", 2}}),
      document(DOC2, "DOC-2", "Import protocol v2", {{"body", RAW}, {"state", "draft"}}),
  };
  return s;
}

class Documents : public OpsTest {
 protected:
  // Each test starts from DOC-1 and DOC-2 again, so a created document is DOC-3 and stored at
  // index 2.
  Documents() : OpsTest(seed()) {}
};

TEST_F(Documents, ListSendsFiltersAsGivenAndAsksForNoBodies) {
  auto list = ListDocuments(*s, ctx, {"current", "", " PROTOCOL"});
  // The search text keeps its leading space, sent as "+", and its capitals, so matching is left to
  // the server. The empty second filter is not sent, and without body=true the reply need not
  // carry the texts.
  EXPECT_THAT(server.lines(), ElementsAre("GET " + PP + "/documents?q=+PROTOCOL&state=current"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(
      Json(list[0]).dump(),
      R"({"id":")" + DOC1 +
          R"(","identifier":"DOC-1","title":"Import protocol","format":"json","state":"current","revision":2,"file":"DOC-1.json","updated_at":"2026-01-05T10:00:00Z"})");
}

TEST_F(Documents, ShowAssemblesNamesLinksAndComments) {
  // The spaces around the reference are removed before the lookup, unlike those in a search text.
  DocumentDetail d = ShowDocument(*s, ctx, {" DOC-1 "});
  // The document stores the id of its successor, but the page shows the identifier that people
  // use.
  EXPECT_EQ(d.SupersededBy, "DOC-2");
  EXPECT_EQ(d.Component, "Banking");
  EXPECT_EQ(d.Milestone, "Release 1");
  EXPECT_EQ(d.Capability, "");
  Json j = d;
  EXPECT_EQ(j["requirements"].dump(), R"([{"id":")" + FR1 + R"(","identifier":"FR-1","title":"Import statements"}])");
  EXPECT_EQ(j["constraints"].dump(), "[]");
  // The identifier of a test case is its test_identifier, and its title is the name it was seeded
  // with.
  EXPECT_EQ(j["test_cases"].dump(),
            R"([{"id":")" + TC1 + R"(","identifier":"TestImport","title":"Import with umlauts"}])");
  EXPECT_EQ(j["comments"].dump(), "[]");
  // A placement that is not set is an empty string in the struct and has no key in the JSON. Empty
  // link lists, by contrast, are written as [].
  EXPECT_FALSE(j.contains("capability"));
}

TEST_F(Documents, ShowKeepsGoingWhenLinksAreForbiddenAndNamesAReferenceNotFound) {
  // The star stands for the document id. Only the links to requirements and the comments are
  // refused, so the other sections must still be filled.
  server.script("GET", PP + "/documents/*/requirements", Scripted{.status = 403, .body = "{}"});
  server.script("GET", PP + "/comments", Scripted{.status = 403, .body = "{}"});
  DocumentDetail d = ShowDocument(*s, ctx, {"DOC-1"});
  EXPECT_THAT(d.Requirements, IsEmpty());
  EXPECT_EQ(d.TestCases.size(), 1u);
  // Being refused a section is tolerated, but a document that does not exist is an error. The
  // reference appears as typed.
  EXPECT_EQ(failureText([&] { ShowDocument(*s, ctx, {"doc-9"}); }), "no document matches \"doc-9\"");
}

TEST_F(Documents, CreateSendsTheBodyByteForByteAndLeavesEmptyPlacementsOut) {
  EXPECT_EQ(failureText([&] { CreateDocument(*s, ctx, {.Title = "   "}); }), "a title is required");
  // The blank title is found before any request, not even a lookup.
  EXPECT_THAT(server.requests(), IsEmpty());

  // Title and successor are trimmed, and the milestone is found by name in any case. The body is
  // sent untouched.
  DocumentDetail d = CreateDocument(*s, ctx,
                                    {.Title = " Wire format ",
                                     .Body = RAW,
                                     .Format = "proto",
                                     .Component = "",
                                     .Milestone = "release 1",
                                     .SupersededBy = " DOC-1 "});
  EXPECT_EQ(d.Body, RAW);
  EXPECT_EQ(d.Summary.Identifier, "DOC-3");
  EXPECT_EQ(d.Milestone, "Release 1");
  ASSERT_EQ(writes().size(), 1u);
  // After the write the document is read back, so the returned page shows what the server stored.
  EXPECT_EQ(server.requests().back().method, "GET");
  // Index 0 is the milestone lookup and index 1 the POST. The successor causes no request of its
  // own, because its identifier is sent as it is.
  Json sent = Json::parse(server.requests()[1].body);
  // The empty component is missing from the body, while an update would send it in order to clear
  // the field.
  EXPECT_EQ(sent.dump(), Json({{"title", "Wire format"},
                               {"body", RAW},
                               {"format", "proto"},
                               {"superseded_by_id", "DOC-1"},
                               {"milestone_id", "m1"}})
                             .dump(-1, ' ', false, Json::error_handler_t::replace));
  // Checks the stored bytes as well, since a change made on the way in and undone on the way out
  // would not show in d.Body.
  EXPECT_EQ(server.store()["products"][0]["documents"][2]["body"], RAW);
}

TEST_F(Documents, UpdateSendsOnlyGivenFieldsAndEmptyClears) {
  // An empty string means clear and is sent, while a field that is not given is left out. The
  // second call gives nothing, and its empty object goes to the server all the same.
  UpdateDocument(*s, ctx, {.Ref = "DOC-1", .Component = "", .Milestone = "m1"});
  UpdateDocument(*s, ctx, {.Ref = "DOC-1"});
  EXPECT_THAT(writes(),
              ElementsAre("PATCH " + PP + "/documents/" + DOC1 + R"( {"component_id":"","milestone_id":"m1"})",
                          "PATCH " + PP + "/documents/" + DOC1 + " {}"));
  DocumentDetail d = UpdateDocument(*s, ctx, {.Ref = "DOC-1", .Body = std::string("new\n")});
  // The seed is at revision 2. The two updates before this one changed no content and made no
  // revision, so the new body makes 3.
  EXPECT_EQ(d.Summary.Revision, 3);
  EXPECT_EQ(d.Component, "");
}

TEST_F(Documents, UpdateOfAnUnknownMilestoneWritesNothing) {
  // The milestone name is resolved before the PATCH, so a wrong name cannot leave a half-applied
  // update.
  EXPECT_EQ(failureText([&] { UpdateDocument(*s, ctx, {.Ref = "DOC-1", .Milestone = "Release 9"}); }),
            "no milestone matches \"Release 9\"");
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(Documents, LinkResolvesEveryItemBeforeLinking) {
  // In the first two cases one item is valid and the other is not. FR-2 looks like a requirement
  // by its identifier but is a task, which documents cannot link to.
  struct Case {
    std::vector<std::string> items;
    std::string error;
  } cases[] = {
      {{"SC-1", "FR-2"}, "FR-2 is a task; documents link to requirements, constraints and test cases"},
      {{"FR-1", "ZZ-4"}, "no requirement, constraint or test case matches \"ZZ-4\""},
      {{}, "name at least one requirement, constraint or test case, e.g. FR-12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureText([&] { LinkDocument(*s, ctx, {"DOC-2", c.items}); }), c.error);
  }
  // SC-1 and FR-1 could have been linked, but resolving comes first for the whole list, so a bad
  // item later on prevents these writes too.
  EXPECT_THAT(writes(), IsEmpty());

  DocumentDetail d = LinkDocument(*s, ctx, {"DOC-2", {" SC-1 ", "TestImport"}}).Item;
  // The kind of each item decides the path, so one call can mix constraints and test cases. The
  // body carries the resolved id.
  EXPECT_THAT(writes(),
              ElementsAre("POST " + PP + "/documents/" + DOC2 + R"(/constraints {"target_id":")" + SC1 + "\"}",
                          "POST " + PP + "/documents/" + DOC2 + R"(/test-cases {"target_id":")" + TC1 + "\"}"));
  EXPECT_EQ(d.Constraints.size(), 1u);
  server.clearLog();
  // The third field turns the call into an unlink. The target's id goes into the path here,
  // whereas a defect's link is removed by the id of the link.
  d = LinkDocument(*s, ctx, {"DOC-2", {"SC-1"}, true}).Item;
  EXPECT_THAT(writes(), ElementsAre("DELETE " + PP + "/documents/" + DOC2 + "/constraints/" + SC1));
  EXPECT_THAT(d.Constraints, IsEmpty());
}

TEST_F(Documents, RevisionsNameAuthorsNewestFirst) {
  // The store holds revision 1 first, so the expected order is the reverse of the stored one.
  auto list = DocumentRevisions(*s, ctx, {"DOC-1"});
  ASSERT_EQ(list.size(), 2u);
  // The author is no longer a member, so the name is "user:" with the first eight characters of
  // the id: u-gone-1234-5678 gives u-gone-1.
  EXPECT_EQ(Json(list[0]).dump(),
            R"({"revision":2,"title":"Import protocol","format":"json","author":"user:u-gone-1","created_at":"t2"})");
  EXPECT_EQ(list[1].Author, "ann");
}

TEST_F(Documents, DiffSendsOnlyGivenRevisionsAndNamesBothOnNotFound) {
  DocumentDiffView v = DocumentDiff(*s, ctx, {"DOC-1"});
  // Without revisions the query is left off and the server picks the pair. From and To are
  // therefore taken from its answer, here 1 and 2.
  EXPECT_EQ(server.lines().back(), "GET " + PP + "/documents/" + DOC1 + "/diff");
  EXPECT_EQ(v.From, 1);
  EXPECT_EQ(v.To, 2);
  // Revision 1 is yaml and revision 2 is json, while both have the same title.
  EXPECT_TRUE(v.FormatChanged);
  EXPECT_FALSE(v.TitleChanged);
  EXPECT_EQ(v.Unified, "--- DOC-1 revision 1\n+++ DOC-1 revision 2\n@@ -1,1 +1,1 @@\n-a: 1\n+{\"a\": 1}\n");

  server.script("GET", PP + "/documents/*/diff", Scripted{.status = 404, .body = "{}"});
  // Revisions that were not given appear as 0 in the message, so this is the text for a refused
  // default comparison.
  EXPECT_EQ(failureText([&] { DocumentDiff(*s, ctx, {"DOC-1"}); }), "no revision matches \"0 or 0 of DOC-1\"");
  EXPECT_EQ(failureText([&] { DocumentDiff(*s, ctx, {"DOC-1", 1, 7}); }), "no revision matches \"1 or 7 of DOC-1\"");
  EXPECT_EQ(server.lines().back(), "GET " + PP + "/documents/" + DOC1 + "/diff?from=1&to=7");
}

TEST_F(Documents, RestoreMakesANewRevisionAndRefusesZeroUnsent) {
  // Zero stands for a revision that was not given, so it is refused without a request. Revision 9
  // could exist, and only the server can tell that it does not.
  EXPECT_EQ(failureText([&] { RestoreDocument(*s, ctx, {"DOC-1", 0}); }), "name the revision to restore");
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_EQ(failureText([&] { RestoreDocument(*s, ctx, {"DOC-1", 9}); }), "no revision matches \"9 of DOC-1\"");
  DocumentDetail d = RestoreDocument(*s, ctx, {"DOC-1", 1});
  // Restoring adds to the history: the content and format of revision 1 come back as revision 3,
  // and revision 2 is kept.
  EXPECT_EQ(d.Summary.Revision, 3);
  EXPECT_EQ(d.Summary.Format, "yaml");
  EXPECT_EQ(d.Body, "a: 1\n");
  EXPECT_EQ(DocumentRevisions(*s, ctx, {"DOC-1"}).size(), 3u);
}

TEST_F(Documents, DeleteReturnsTheDocumentAsItWas) {
  // The summary has to be taken before the delete, because the document cannot be found
  // afterwards.
  DocumentSummary gone = DeleteDocument(*s, ctx, {"DOC-2"});
  EXPECT_EQ(gone.Title, "Import protocol v2");
  EXPECT_THAT(writes(), ElementsAre("DELETE " + PP + "/documents/" + DOC2));
  EXPECT_EQ(failureText([&] { ShowDocument(*s, ctx, {"DOC-2"}); }), "no document matches \"DOC-2\"");
}

TEST(DocumentFileNames, ExtensionAndPattern) {
  // The format is compared exactly. "Markdown" with a capital, an unknown format and an empty one
  // all fall back to .txt.
  for (auto [format, ext] : std::vector<std::pair<std::string, std::string>>{{"markdown", ".md"},
                                                                             {"text", ".txt"},
                                                                             {"rst", ".txt"},
                                                                             {"", ".txt"},
                                                                             {"Markdown", ".txt"},
                                                                             {"json", ".json"},
                                                                             {"graphql", ".graphql"}}) {
    EXPECT_EQ(documentExtension(format), ext) << format;
  }
  // The first and third names are at the upper limits, six characters before the dash and ten
  // digits after it. X1 shows that a digit may follow the first letter.
  for (const char* good : {"DOC-3.md", "A-1.txt", "ABCDEF-1234567890.graphql", "X1-9.sql"}) {
    EXPECT_TRUE(IsDocumentFileName(good)) << good;
  }
  // Each name breaks one rule of the pattern, such as a lowercase prefix, a leading zero, a part
  // that is too long, an extension no format has, or a path around a good name.
  for (std::string bad : {"doc-3.md", "DOC-03.md", "DOC-0.md", "ABCDEFG-1.md", "DOC-12345678901.md", "DOC-3.markdown",
                          "../DOC-3.md", "DOC-3.md/", "/DOC-3.md", "C:DOC-3.md", "DOC-3", "-3.md"}) {
    EXPECT_FALSE(IsDocumentFileName(bad)) << bad;
  }
  // The length is given so that the text after the NUL is kept. Read as a C string it would end at
  // DOC-3.md and pass, so the check must look at the whole string.
  EXPECT_FALSE(IsDocumentFileName(std::string("DOC-3.md\0/x", 11)));
}

TEST_F(Documents, DocumentFileOfNamesTheFileAfterTheRevisionsFormat) {
  DocumentFile cur = DocumentFileOf(*s, ctx, {"DOC-2"});
  EXPECT_EQ(cur.Name, "DOC-2.md");
  EXPECT_EQ(cur.Body, RAW);
  // DOC-1 is json today and its stored file name ends in .json, but the text of revision 1 is
  // yaml. The name has to fit the text that is returned.
  DocumentFile old = DocumentFileOf(*s, ctx, {"DOC-1", 1});
  EXPECT_EQ(old.Name, "DOC-1.yaml");
  EXPECT_EQ(old.Body, "a: 1\n");
  EXPECT_EQ(failureText([&] { DocumentFileOf(*s, ctx, {"DOC-1", 5}); }), "no revision matches \"5 of DOC-1\"");
}

TEST_F(Documents, ExportedFilesKeepCurrentAndOnRequestDrafts) {
  // Reduces the files to their names, so that choice and order can be compared in one line.
  auto names = [](const std::vector<DocumentFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.Name);
    return out;
  };
  server.withStore([](nlohmann::json& root) {
    root["products"][0]["documents"].push_back(
        document("c3aaaaaa-0000-4000-8000-000000000003", "DOC-3", "Old", {{"state", "superseded"}}));
  });
  // The state alone decides. DOC-1 has a successor but is still "current" and is exported, while
  // DOC-2 is a draft and DOC-3 is superseded.
  EXPECT_THAT(names(ExportedDocumentFiles(*s, ctx, {false})), ElementsAre("DOC-1.json"));
  auto withDrafts = ExportedDocumentFiles(*s, ctx, {true});
  EXPECT_THAT(names(withDrafts), ElementsAre("DOC-1.json", "DOC-2.md"));
  EXPECT_EQ(withDrafts[1].Body, RAW);
  // One request per export: the texts come with the list, and the states are sorted out on this
  // side, which is why both queries are the same.
  EXPECT_THAT(server.lines(), ElementsAre("GET " + PP + "/documents?body=true", "GET " + PP + "/documents?body=true"));

  server.script("GET", PP + "/documents", Scripted{.status = 403, .body = "{}"});
  // Being refused the documents gives an empty list and no error, so the rest of an export can go
  // on.
  EXPECT_THAT(ExportedDocumentFiles(*s, ctx, {true}), IsEmpty());
}

TEST_F(Documents, HostileIdentifiersAreRefusedWholeAndQuoted) {
  for (const std::string& identifier :
       std::vector<std::string>{"../../etc/passwd", "DOC-1/../x", "doc-7", "DOC-07", std::string("DOC-8\0/x", 9)}) {
    // Replaces the identifier of DOC-2, which is a draft. The export below must therefore ask for
    // drafts, or it would not reach the bad name.
    server.withStore([&](nlohmann::json& root) { root["products"][0]["documents"][1]["identifier"] = identifier; });
    std::string name = identifier + ".md";
    // DOC-1 has a good name, yet no files are returned at all. The refused name is quoted, so that
    // a NUL in it can be seen in the message.
    EXPECT_EQ(failureText([&] { ExportedDocumentFiles(*s, ctx, {true}); }),
              "refusing to write a document as " + quote(name));
    // Looked up by id, because the identifier has just been replaced.
    EXPECT_EQ(failureText([&] { DocumentFileOf(*s, ctx, {DOC2}); }), "refusing to write a document as " + quote(name));
  }
}

TEST_F(Documents, SpecificationIsTheBodyWithItsByteCountAndHash) {
  // The ü takes two bytes in UTF-8, so a count of characters would differ from the byte count
  // expected below.
  server.withStore([](nlohmann::json& root) { root["products"][0]["description"] = "Bücher"; });
  SpecificationResult a = Specification(*s, ctx, {true, false});
  SpecificationResult b = Specification(*s, ctx, {false, true});
  SpecificationResult c = Specification(*s, ctx, {true, false});
  // Only the options that are set appear in the query. The repeated first request shows that the
  // text is fetched again and not remembered.
  EXPECT_THAT(server.lines(),
              ElementsAre("GET " + PP + "/specification?tasks=true", "GET " + PP + "/specification?drafts=true",
                          "GET " + PP + "/specification?tasks=true"));
  // Two separate replies to the same request must agree byte for byte, or the hash could not be
  // used to tell whether the specification changed.
  EXPECT_EQ(a.Text, c.Text);
  EXPECT_EQ(a.View.SHA256, c.View.SHA256);
  EXPECT_NE(a.Text, b.Text);
  EXPECT_EQ(a.View.Bytes, static_cast<int64_t>(a.Text.size()));
  EXPECT_NE(a.Text.find("Bücher"), std::string::npos);
  // An option that is off has no key in the view, so drafts is missing here and present for b.
  EXPECT_EQ(Json(a.View).dump(), R"({"product_id":"p1","tasks":true,"bytes":)" + std::to_string(a.Text.size()) +
                                     R"(,"sha256":")" + a.View.SHA256 + "\"}");
  EXPECT_EQ(Json(b.View)["drafts"], true);

  server.script("GET", PP + "/specification", Scripted{.status = 200, .body = "abc"});
  // This is the published SHA-256 of "abc". A fixed value shows that the hash covers exactly the
  // bytes of the reply, which comparing two results could not.
  EXPECT_EQ(Specification(*s, ctx, {}).View.SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace trevok::ops
