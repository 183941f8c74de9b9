// The doc and export commands driven in-process against the fake server: byte-exact
// pages, tables and document content, argument checks that cost no request, exit codes,
// and files written whole with no temporary file left, also when a write fails or the
// server sends names that would leave the chosen directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/jsonbytes.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "product_fixture.h"
#include "render/documents.h"
#include "seed_builder.h"

namespace trevok::cli {
namespace {

using fake::Scripted;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Result;
namespace fs = std::filesystem;

// Leading part of the paths expected in the server's request log. It names the product p1 that
// seed() creates, so the two must change together.
const std::string PP = "/api/v1/products/p1";
const std::string DOC1 = "c1aaaaaa-0000-4000-8000-000000000001";
// DOC-1 links to this requirement by id alone. The document page has to turn the id into "FR-1
// Import statements".
const std::string FR1 = "r1aaaaaa-0000-4000-8000-000000000001";
// A NUL, a CR, bytes that are not UTF-8 and no final line feed: what the file and standard
// output must hold unchanged.
const std::string RAW = std::string("x\0y\r\nz\xe9\xff", 8);

// Store content for the command tests here. The three documents differ on purpose: DOC-1 has a
// link and a file name, DOC-2 holds RAW and has neither, and DOC-3 is superseded, so an export
// leaves it out.
nlohmann::json seed() {
  nlohmann::json s = testing::Seed()
                         .user("tok", "u-ann", "ann")
                         .product("p1", "Ledger")
                         .member("u-ann", "ann", "owner")
                         .category("cat-fr", "requirement", "Functional", "FR", 1)
                         .status("st-open", "requirement", "Open", 1, testing::Seed::Default)
                         .requirement(FR1, "FR-1", "Import statements")
                         .build();
  // Order matters: several tests reach DOC-2 as documents[1] to rename it. New documents belong at
  // the end, and they also shift the identifier DOC-4 that the create test expects for the next
  // one.
  s["products"][0]["documents"] = {
      {{"id", DOC1},
       {"identifier", "DOC-1"},
       {"title", "Entry schema"},
       {"format", "json"},
       {"state", "current"},
       {"body", "{\"type\": \"object\"}\n"},
       {"revision", 1},
       {"file_name", "DOC-1.json"},
       {"links", {{{"target_type", "requirement"}, {"target_id", FR1}}}}},
      {{"identifier", "DOC-2"},
       {"title", "Raw notes"},
       {"format", "text"},
       {"state", "current"},
       {"body", RAW},
       {"revision", 1}},
      {{"identifier", "DOC-3"},
       {"title", "Old draft"},
       {"format", "markdown"},
       {"state", "superseded"},
       {"body", "old"},
       {"revision", 1}},
  };
  return s;
}

class DocCommands : public testing::ProductCommands {
 protected:
  DocCommands() : ProductCommands(seed()) {}
  // Every entry of a directory, hidden ones included.
  static std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // directory_iterator gives entries in no fixed order, while ElementsAre compares position by
    // position, so the names are sorted first.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The table is what comes out with no -o flag. An empty result reads differently per format: a
// sentence in Markdown, but a plain empty array in JSON, so a script can still parse it.
TEST_F(DocCommands, ListInBothTextFormatsAndEmptyJson) {
  Result r = run({"doc", "list"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID     TITLE         FORMAT    STATE       REV\n"
            "DOC-1  Entry schema  json      current     1\n"
            "DOC-2  Raw notes     text      current     1\n"
            "DOC-3  Old draft     markdown  superseded  1\n");
  r = run({"doc", "list", "--state", "draft", "-o", "md"});
  EXPECT_EQ(r.out, "_No matching documents._\n");
  r = run({"doc", "list", "--search", "nothing", "-o", "json"});
  EXPECT_EQ(r.out, "[]\n");
  // The log also holds the two earlier runs, so back() picks the request of the search. The
  // --search text has to reach the server as the q parameter.
  EXPECT_EQ(server.lines().back(), "GET " + PP + "/documents?q=nothing");
}

// DOC-1 has one link, to a requirement, so the other sections show _none_ instead of being
// dropped. The code block has one line feed before its closing fence, although the stored body
// ends with its own.
TEST_F(DocCommands, ShowPrintsTheMarkdownPage) {
  Result r = run({"doc", "show", "DOC-1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "# DOC-1 Entry schema\n\n"
            "- **Format:** json\n- **State:** current\n- **Revision:** 1\n- **File:** DOC-1.json\n- **ID:** " +
                DOC1 +
                "\n\n"
                "## Content\n\n```json\n{\"type\": \"object\"}\n```\n\n"
                "## Requirements\n\n- FR-1 Import statements\n\n"
                "## Constraints\n\n_none_\n\n## Test cases\n\n_none_\n\n## Comments\n\n_none_\n");
  // Markdown is the default form of the page, so asking for it by name must change nothing.
  EXPECT_EQ(run({"doc", "show", "DOC-1", "-o", "md"}).out, r.out);
}

// With -o md the body still comes out raw: no heading, no fence and no added line feed, since any
// extra byte would spoil output redirected to a file.
TEST_F(DocCommands, GetPrintsTheStoredBytesAndNothingElse) {
  Result r = run({"doc", "get", "DOC-2", "-o", "md"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, RAW);
  r = run({"doc", "get", "DOC-2", "-o", "json"});
  // Only the JSON form replaces what is not UTF-8, as the JSON writer does everywhere.
  EXPECT_EQ(r.out, "{\n  \"name\": \"DOC-2.txt\",\n  \"bytes\": 8,\n  \"body\": \"x\\u0000y\\r\\nz\ufffd\ufffd\"\n}\n");
}

TEST_F(DocCommands, GetToAFileInAMissingDirectory) {
  Result r = run({"doc", "get", "DOC-2", "--file", "out/deep/notes.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string path = box.dir / "out/deep/notes.txt";
  EXPECT_EQ(r.out, "DOC-2.txt written to " + path + "\n");
  EXPECT_EQ(testutil::readFile(path), RAW);
  // entries() shows hidden names too, so a temporary file left beside the target would fail this
  // check.
  EXPECT_THAT(entries(box.dir / "out/deep"), ElementsAre("notes.txt"));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));

  // The second write goes over the first file. RAW has 8 bytes and the new body 19, so appending
  // would leave 27 and fail the content check below. The reported name stays DOC-1.json although
  // the file on disk is notes.txt: one comes from the document, the other from the user.
  r = run({"doc", "get", "DOC-1", "--file", path, "-o", "json"});
  EXPECT_EQ(r.out, "{\n  \"name\": \"DOC-1.json\",\n  \"file\": \"" + path + "\",\n  \"bytes\": 19\n}\n");
  EXPECT_EQ(testutil::readFile(path), "{\"type\": \"object\"}\n");
  EXPECT_THAT(entries(box.dir / "out/deep"), ElementsAre("notes.txt"));
}

TEST_F(DocCommands, GetRefusesABadFileNameAndPrintsNothing) {
  // Renames DOC-2 in the server's store. As its format is text, the name built from it becomes
  // "../x-1.txt", the one quoted in the message.
  server.withStore([](nlohmann::json& root) { root["products"][0]["documents"][1]["identifier"] = "../x-1"; });
  // Both forms are refused, even though the first writes no file and the second has its own path
  // in f.txt. The check is on the document's name, whatever the destination.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"doc", "get", "../x-1"}, {"doc", "get", "../x-1", "--file", "f.txt"}}) {
    Result r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "trevok: refusing to write a document as \"../x-1.txt\"\n");
  }
  // Shows that f.txt was not created either, not even empty.
  EXPECT_THAT(entries(box.dir.path()), IsEmpty());
}

// These mistakes can be seen from the arguments alone, so they end with exit code 1 before the
// server is contacted. Revision "0" is turned down with the same message as a word.
TEST_F(DocCommands, ArgumentChecksCostNoRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"doc", "restore", "DOC-1", "0"}, "\"0\" is not a revision number"},
      {{"doc", "restore", "DOC-1", "two"}, "\"two\" is not a revision number"},
      {{"doc", "restore", "DOC-1"}, "usage: trevok doc restore <DOC-3|ID> <revision>"},
      {{"doc", "create"}, "--title is required"},
      {{"doc", "delete", "DOC-1"}, "deleting a document and all its revisions cannot be undone; pass --yes to confirm"},
      {{"doc", "link", "DOC-1"}, "usage: trevok doc link <DOC-3> <FR-12|SC-3|test identifier>\u2026"},
      {{"doc", "unlink"}, "usage: trevok doc unlink <DOC-3> <FR-12|SC-3|test identifier>\u2026"},
      {{"doc", "update"},
       "usage: trevok doc update <DOC-3|ID> [--body-file FILE] [--state \u2026] [--title \u2026] \u2026"},
      {{"doc", "get"}, "usage: trevok doc get <identifier|ID> [--revision N] [--file PATH]"},
      {{"doc", "list", "x"}, "doc list takes no arguments"},
      {{"export", "x"}, "export takes no arguments"},
  };
  for (const auto& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, "trevok: " + c.err + "\n");
  }
  // The log is never cleared in the loop, so one check at the end covers every case: a single
  // request from any of them would fail it.
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(DocCommands, CreateFromAFileKeepsEveryByte) {
  testutil::writeFile(box.dir / "body.txt", RAW);
  Result r = run({"doc", "create", "--title", "Notes", "--format", "text", "--body-file", "body.txt", "-o", "json"});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto create = server.requests().at(0);  // nothing to look up first; the page is read after it
  EXPECT_EQ(create.method, "POST");
  EXPECT_EQ(create.body.find(RAW), std::string::npos) << "the NUL and CR travel as JSON escapes";
  // The round trip must give back RAW with its last two bytes intact. They are not UTF-8, and
  // nlohmann's own parser rejects such input, hence jsonbytes::parse.
  EXPECT_EQ(jsonbytes::parse(create.body)["body"], RAW);
  // The seed ends at DOC-3, so the new document gets DOC-4. Reading it back shows that the bytes
  // survived the server's store as well as the request.
  r = run({"doc", "get", "DOC-4"});
  EXPECT_EQ(r.out, RAW);
  // Giving both sources is a usage error with exit code 1, even though the file exists and could
  // be read.
  r = run({"doc", "create", "--title", "Notes", "--body", "x", "--body-file", "body.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: --body and --body-file are mutually exclusive\n");
}

TEST_F(DocCommands, UpdateWithoutFlagsSendsAnEmptyChange) {
  Result r = run({"doc", "update", "DOC-1", "-o", "json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(writes(), ElementsAre("PATCH " + PP + "/documents/" + DOC1 + " {}"));
  // A flag given with an empty value still counts as given, so the blank title is sent and the
  // server turns it down. That is why the exit code is 2 and the message carries the HTTP status,
  // unlike the local checks, which end with 1. Standard input is empty here.
  r = run({"doc", "update", "DOC-1", "--title", "", "--body-file", "-"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "trevok: title must not be blank (invalid_request, HTTP 400)\n");
}

TEST_F(DocCommands, DeleteReportsTheTitle) {
  Result r = run({"doc", "delete", "DOC-1", "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Deleted document \"Entry schema\".\n");
  // Exit code 3 is the one for something that was not found, so the document is really gone from
  // the store.
  EXPECT_EQ(run({"doc", "show", "DOC-1"}).code, 3);
}

// Walks one document through three revisions; each step builds on the state left by the one
// before, so the order of the runs cannot change. At the start there is one revision, and a diff
// without a partner ends with exit code 3.
TEST_F(DocCommands, RevisionsDiffAndRestore) {
  Result r = run({"doc", "diff", "DOC-1"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: DOC-1 has only one revision, so there is nothing to compare it with\n");
  box.inv.stdinData = "{\"type\": \"array\"}\n";
  // ASSERT rather than EXPECT, because without revision 2 all the checks below would fail for the
  // wrong reason.
  ASSERT_EQ(run({"doc", "update", "DOC-1", "--body-file", "-", "--title", "Entry list"}).code, 0);
  r = run({"doc", "diff", "DOC-1"});
  // Without --from and --to the diff compares the latest revision with the one before it. The
  // title change has no place in the content diff, so it goes on a line above it.
  EXPECT_EQ(
      r.out,
      "DOC-1 revision 1 \u2192 2: title changed\n"
      "--- DOC-1 revision 1\n+++ DOC-1 revision 2\n@@ -1,1 +1,1 @@\n-{\"type\": \"object\"}\n+{\"type\": \"array\"}\n");
  // Restoring does not go back in history: it adds revision 3 with the title and content of
  // revision 1, and revision 2 stays in the list. The seeded revision has no author, which the
  // table shows as "-".
  r = run({"doc", "restore", "DOC-1", "1", "-o", "json"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = run({"doc", "revisions", "DOC-1"});
  EXPECT_EQ(r.out,
            "REV  TITLE         FORMAT  AUTHOR  CREATED\n"
            "3    Entry schema  json    ann     2026-02-01T00:00:00Z\n"
            "2    Entry list    json    ann     2026-02-01T00:00:00Z\n"
            "1    Entry schema  json    -       \n");
  // Revision 3 is a copy of revision 1, so title, format and content all match and a single line
  // says so.
  r = run({"doc", "diff", "DOC-1", "--from", "1", "--to", "3"});
  EXPECT_EQ(r.out, "DOC-1 revision 1 \u2192 3: content unchanged\n");
  r = run({"doc", "diff", "DOC-1", "--from", "7"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no revision matches \"7 or 0 of DOC-1\"\n");
}

// The export

TEST_F(DocCommands, ExportToStdoutIsTheTextAndJsonCarriesItsHash) {
  Result r = run({"export"});
  EXPECT_EQ(r.code, 0) << r.err;
  // rfind with start position 0 can match at the very beginning and nowhere else, so a result of 0
  // means "starts with". The tests here use this form wherever the rest of a text may vary.
  EXPECT_EQ(r.out.rfind("# Ledger\n", 0), 0u) << r.out;
  Result j = run({"export", "-o", "json"});
  // ordered_json keeps the keys as they were printed. The plain json type sorts them, and the
  // order check below would then say nothing about the output.
  auto v = nlohmann::ordered_json::parse(j.out);
  EXPECT_EQ(v["markdown"], r.out);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre("product_id", "tasks", "sha256", "markdown"));
}

// Unlike doc get --file, export --file does not create missing parent directories. The text after
// the path is the system's reason and is left out of the comparison.
TEST_F(DocCommands, ExportFileInAMissingDirectoryIsAWriteError) {
  Result r = run({"export", "--file", "missing/product.md"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("trevok: write " + (box.dir / "missing/product.md") + ": ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(box.dir / "missing"));
}

TEST_F(DocCommands, ExportDocumentsWritesCurrentOnesWholeAndCounts) {
  Result r = run({"export", "--documents", "docs", "--file", "product.md"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string dir = box.dir / "docs";
  // The count goes to standard error, apart from the result line on standard output. It is 2 of
  // the 3 seeded documents, as DOC-3 is superseded.
  EXPECT_EQ(r.err, "2 document file(s) written to " + dir + "\n");
  EXPECT_EQ(r.out, "Specification written to " + (box.dir / "product.md") + "\n");
  EXPECT_THAT(entries(dir), ElementsAre("DOC-1.json", "DOC-2.txt"));
  EXPECT_EQ(testutil::readFile(dir + "/DOC-2.txt"), RAW);
  EXPECT_THAT(entries(box.dir.path()), ElementsAre("docs", "product.md"));

  // Same command over the files of the first run, which must be replaced without complaint. With
  // JSON output the notice on standard error disappears, since the paths are listed in the result.
  r = run({"export", "--documents", "docs", "--file", "product.md", "-o", "json"});
  EXPECT_EQ(r.err, "");
  auto v = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(v["documents"], nlohmann::ordered_json({dir + "/DOC-1.json", dir + "/DOC-2.txt"}));
  EXPECT_EQ(v["file"], box.dir / "product.md");
  // The text went to the file, so the JSON names that file instead of carrying the text a second
  // time.
  EXPECT_FALSE(v.contains("markdown"));
}

// With no current document the directory is still made, parents included, so a caller can count on
// it being there. No count is printed for zero files.
TEST_F(DocCommands, ExportWithNothingExportableMakesTheDirectoryOnly) {
  server.withStore([](nlohmann::json& root) {
    for (auto& d : root["products"][0]["documents"]) d["state"] = "superseded";
  });
  Result r = run({"export", "--documents", "a/b", "--file", "product.md"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(entries(box.dir / "a/b"), IsEmpty());
}

TEST_F(DocCommands, HostileNamesFromTheServerWriteNothingOutsideTheDirectory) {
  const std::string badName = "trevok: refusing to write a document as \"";
  // In each case DOC-2 takes the identifier and format, while DOC-1 stays valid. The NUL case
  // needs its length, 11, spelled out, as a plain literal would end at "DOC-5". In the last case
  // both documents come to "DOC-1.json", and one would overwrite the other.
  struct Case {
    std::string identifier, format, err;  // the start of the message
  } cases[] = {
      {"../../escape-1", "text", badName},
      {"/tmp/DOC-1", "text", badName},
      {"DOC-1/../../x", "text", badName},
      {"..", "text", badName},
      {std::string("DOC-5\0/../x", 11), "text", badName},
      // Two documents would take one name.
      {"DOC-1", "json", "trevok: refusing to export documents: the server lists two documents as \"DOC-1\"\n"},
  };
  for (const auto& c : cases) {
    server.withStore([&](nlohmann::json& root) {
      root["products"][0]["documents"][1]["identifier"] = c.identifier;
      root["products"][0]["documents"][1]["format"] = c.format;
    });
    // Names are checked before the first write. Otherwise the valid DOC-1, which comes first,
    // would already be in "out" when the second name is refused; the checks below want neither
    // that directory nor product.md.
    Result r = run({"export", "--documents", "out", "--file", "product.md"});
    EXPECT_EQ(r.code, 2) << c.identifier;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(box.dir / "out"));
    EXPECT_THAT(entries(box.dir.path()), IsEmpty());
  }
  // The places where the first two names would have landed if used as paths: "/tmp/DOC-1" is
  // absolute, and "../../escape-1" seen from "out" leads one level above the sandbox.
  // "DOC-1/../../x" would end inside the sandbox and is caught by the empty listing in the loop.
  EXPECT_FALSE(fs::exists("/tmp/DOC-1.txt"));
  EXPECT_FALSE(fs::exists(box.dir / "../escape-1.txt"));
}

// Names from the server are plain files in the folder: a link standing at one is replaced,
// never followed. A path the user names is written where its link leads.
TEST_F(DocCommands, ExportDocumentsReplacesLinksInTheFolder) {
  const std::string outside = box.dir / "outside.txt";
  struct Case {
    std::string name, target;  // the link's target
  } cases[] = {
      {"link to a file outside", outside},
      {"dangling link", box.dir / "made-outside.txt"},
      {"link to another document", "DOC-1.json"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh folder and a fresh outside file. The outside file gets mode
    // 0600, which differs from the 0644 of an exported document, so a mode change made through the
    // link would show as well as a content change.
    fs::remove_all(box.dir / "docs");
    fs::create_directories(box.dir / "docs");
    testutil::writeFile(outside, "keep");
    fs::permissions(outside, fs::perms(0600));
    fs::create_symlink(c.target, box.dir / "docs/DOC-2.txt");
    Result r = run({"export", "--documents", "docs", "--file", "product.md"});
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::is_symlink(box.dir / "docs/DOC-2.txt")) << c.name;
    EXPECT_EQ(testutil::readFile(box.dir / "docs/DOC-2.txt"), RAW) << c.name;
    // Matters for the third case: a write through that link would put DOC-2's bytes into
    // DOC-1.json.
    EXPECT_EQ(testutil::readFile(box.dir / "docs/DOC-1.json"), "{\"type\": \"object\"}\n") << c.name;
    EXPECT_EQ(testutil::mode(box.dir / "docs/DOC-2.txt"), 0644u) << c.name;
    EXPECT_EQ(testutil::readFile(outside), "keep") << c.name;
    EXPECT_EQ(testutil::mode(outside), 0600u) << c.name;
    // Matters for the dangling link: following it would create made-outside.txt, which would then
    // appear in this list.
    EXPECT_THAT(entries(box.dir.path()), ElementsAre("docs", "outside.txt", "product.md")) << c.name;
    EXPECT_THAT(entries(box.dir / "docs"), ElementsAre("DOC-1.json", "DOC-2.txt")) << c.name;
  }

  // The opposite rule for a path given by the user: the link stays a link and the text lands in
  // its target. The target is relative, so it is resolved from the directory holding the link.
  fs::create_symlink("outside.txt", box.dir / "export.md");
  Result r = run({"export", "--file", "export.md"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(box.dir / "export.md"));
  EXPECT_EQ(testutil::readFile(outside).rfind("# Ledger\n", 0), 0u);
}

TEST_F(DocCommands, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // Fails for root too: a document's place is taken by a directory, and a parent is a file.
  fs::create_directories(box.dir / "docs/DOC-2.txt");
  testutil::writeFile(box.dir / "docs/DOC-1.json", "old");
  Result r = run({"export", "--documents", "docs", "--file", "product.md"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("trevok: write " + (box.dir / "docs/DOC-2.txt") + ": ", 0), 0u) << r.err;
  EXPECT_THAT(entries(box.dir / "docs"), ElementsAre("DOC-1.json", "DOC-2.txt"));
  // Each file is replaced whole, but the export as a whole is not undone: DOC-1 was already
  // written when DOC-2 failed. The product file comes after the documents, so it is missing.
  EXPECT_EQ(testutil::readFile(box.dir / "docs/DOC-1.json"), "{\"type\": \"object\"}\n");
  EXPECT_FALSE(fs::exists(box.dir / "product.md"));

  testutil::writeFile(box.dir / "plain", "keep");
  // The same obstacle gives two messages. doc get makes parent directories first and fails at
  // "create" on the plain file, while export --file makes none and fails at "write" on the full
  // path.
  r = run({"doc", "get", "DOC-2", "--file", "plain/x.txt"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("trevok: create " + (box.dir / "plain") + ": ", 0), 0u) << r.err;
  r = run({"export", "--file", "plain/product.md"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("trevok: write " + (box.dir / "plain/product.md") + ": ", 0), 0u) << r.err;
  EXPECT_EQ(testutil::readFile(box.dir / "plain"), "keep");

  // A directory the process may not write to (root may write anywhere).
  if (geteuid() == 0) return;
  fs::create_directories(box.dir / "locked");
  testutil::writeFile(box.dir / "locked/DOC-2.txt", "old");
  // Mode 0555 allows listing but no new entries. The mode is put back right after the run, before
  // any check, so that the directory can be deleted even if a check fails.
  fs::permissions(box.dir / "locked", fs::perms(0555));
  r = run({"export", "--documents", "locked"});
  fs::permissions(box.dir / "locked", fs::perms(0755));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("locked/DOC-1.json"), std::string::npos) << r.err;
  EXPECT_THAT(entries(box.dir / "locked"), ElementsAre("DOC-2.txt"));
  EXPECT_EQ(testutil::readFile(box.dir / "locked/DOC-2.txt"), "old");
}

// The renderers' edge cases

TEST(DocumentRender, CodeBlockFencesAndTrailingLineFeeds) {
  // The fence is one backtick longer than the longest run in the body, and at least three: a run
  // of five gives six, a run of three gives four. Trailing line feeds shrink to the one before the
  // closing fence, but a CR stays, as it is content. An empty format leaves the fence without a
  // language.
  struct Case {
    std::string format, body, want;
  } cases[] = {
      {"json", "{}", "```json\n{}\n```\n\n"},   {"text", "a `````b` c", "``````text\na `````b` c\n``````\n\n"},
      {"sql", "x\n\n\n", "```sql\nx\n```\n\n"}, {"yaml", "x\r\n", "```yaml\nx\r\n```\n\n"},
      {"json", "", "```json\n\n```\n\n"},       {"", "a ``` b", "````\na ``` b\n````\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render::codeBlock(c.format, c.body), c.want) << c.body;
}

TEST(DocumentRender, PageContentByFormatAndOnlySetLines) {
  // State and file name are left unset, so their lines must be absent, while a revision of 0 is
  // still printed. An empty body shows as _none_ for Markdown but as an empty code block for JSON,
  // where the format is the one thing changed.
  ops::DocumentDetail d;
  d.Summary = {.ID = "id-1", .Identifier = "DOC-9", .Title = "T", .Format = "markdown"};
  const std::string tail =
      "## Requirements\n\n_none_\n\n## Constraints\n\n_none_\n\n## Test cases\n\n_none_\n\n"
      "## Comments\n\n_none_\n";
  std::ostringstream md;
  render::Document(md, d);
  EXPECT_EQ(md.str(),
            "# DOC-9 T\n\n- **Format:** markdown\n- **Revision:** 0\n- **ID:** id-1\n\n"
            "## Content\n\n_none_\n\n" +
                tail);
  d.Summary.Format = "json";
  std::ostringstream js;
  render::Document(js, d);
  EXPECT_EQ(js.str(),
            "# DOC-9 T\n\n- **Format:** json\n- **Revision:** 0\n- **ID:** id-1\n\n"
            "## Content\n\n```json\n\n```\n\n" +
                tail);
}

TEST(DocumentRender, DiffHeaderOnlyForChangesBesidesTheContent) {
  // The values are identifier, the two revision numbers, whether title and format changed, and the
  // content diff. An empty diff adds "content unchanged" to the header. When nothing but the
  // content changed there is no header, and the diff passes through as it is, without an added
  // line feed.
  struct Case {
    ops::DocumentDiffView v;
    std::string want;
  } cases[] = {
      {{"DOC-2", 3, 5, true, true, ""},
       "DOC-2 revision 3 \u2192 5: title changed, format changed, content unchanged\n"},
      {{"DOC-2", 1, 2, false, false, "@@ -1 +1 @@\n-a\n+b"}, "@@ -1 +1 @@\n-a\n+b"},
      {{"DOC-2", 1, 2, false, true, "-a\n"}, "DOC-2 revision 1 \u2192 2: format changed\n-a\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    render::Diff(out, c.v);
    EXPECT_EQ(out.str(), c.want);
  }
}

// Empty lists print a sentence instead of a bare table header. A revision with an empty author
// gets "-" in Markdown, as in the table, so the column is never blank.
TEST(DocumentRender, EmptyListsAndAuthorlessRevisions) {
  std::ostringstream a, b, c;
  render::Documents(a, output::Format::Markdown, {});
  render::Revisions(b, output::Format::Table, {});
  render::Revisions(c, output::Format::Markdown, {{2, "T", "json", "", "t0"}});
  EXPECT_EQ(a.str(), "_No matching documents._\n");
  EXPECT_EQ(b.str(), "No revisions.\n");
  EXPECT_EQ(
      c.str(),
      "| Rev | Title | Format | Author | Created |\n| --- | --- | --- | --- | --- |\n| 2 | T | json | - | t0 |\n");
}

}  // namespace
}  // namespace trevok::cli
