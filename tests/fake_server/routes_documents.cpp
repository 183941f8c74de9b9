// Documents with numbered revisions, links to requirements, constraints and test cases,
// and the specification the server composes from the store.
//
// Stored relations on a document: `revisions` ({revision, title, format, body, user_id,
// created_at}, oldest first; a seeded document without them gets one revision holding its
// current state) and `links` ({target_type, target_id}, in the order made).
#include <algorithm>
#include <set>

#include "base/jsonbytes.h"
#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

// Gives the stored array itself, so edits to its elements are kept. Adding or erasing a document
// may move the others, which ends the use of references taken before.
json& documents(Call& c) { return Store::items(*c.product, "documents"); }

json& documentOr404(Call& c, const std::string& ref) {
  json* doc = Store::byRef(documents(c), ref);
  if (!doc) notFound("document " + ref + " not found");
  return *doc;
}

// The listed formats use their own name as extension, markdown gives ".md", and anything else,
// "text" included, gives ".txt".
std::string extension(const std::string& format) {
  if (format == "markdown") return ".md";
  for (const char* f : {"json", "yaml", "xml", "proto", "sql", "graphql"})
    if (format == f) return "." + format;
  return ".txt";
}

// Copies title, format and body out of the document as it stands, so the caller must have put the
// new content in place before calling.
json revisionOf(const json& doc, long long number, const std::string& userId, const std::string& at) {
  return {{"revision", number},        {"title", text(doc, "title")}, {"format", text(doc, "format")},
          {"body", text(doc, "body")}, {"user_id", userId},           {"created_at", at}};
}

// The document's history, made from its current state when the seed has none.
json& history(json& doc) {
  // A missing key becomes null here and is then filled, so even a read of a seeded document writes
  // to the store. Writing doc["revision"] below does not invalidate h, because the objects of
  // nlohmann::json are std::map based; with ordered_json it could.
  json& h = doc["revisions"];
  if (!h.is_array() || h.empty()) {
    // The history starts at the number the document already carries: a seed at revision 4 gets a
    // single entry numbered 4, not 1. Numbers below 1 are raised to 1, and the unknown user is
    // stored as "".
    long long n = std::max(1LL, integer(doc, "revision"));
    h = json::array({revisionOf(doc, n, "", text(doc, "updated_at"))});
    doc["revision"] = n;
  }
  return h;
}

// Searches by number instead of using n as an index, since a seeded history may begin above 1. The
// pointer leads into the revisions array and is lost when a revision is added.
const json* revision(json& doc, long long n) {
  for (const auto& r : history(doc))
    if (integer(r, "revision") == n) return &r;
  return nullptr;
}

// Every change of title, body or format is a new revision.
void record(Call& c, json& doc) {
  // Compares the document with its newest revision, so the caller must have created the history
  // before editing. Otherwise history would build its first entry from the edited content, and the
  // change would go unnoticed.
  json& h = history(doc);
  const json& last = h.back();
  if (text(last, "title") == text(doc, "title") && text(last, "body") == text(doc, "body") &&
      text(last, "format") == text(doc, "format"))
    return;
  // A patch that only moves the state or the placement leaves above without a new number; a new
  // body on a document at revision 3 makes revision 4.
  long long n = integer(doc, "revision") + 1;
  doc["revision"] = n;
  h.push_back(revisionOf(doc, n, text(*c.user, "id"), c.store.now()));
}

// Absent and empty IDs pass, as "" stands for no placement and is how a patch clears one. Nothing
// is written here, so the callers can run it before they change the document.
void checkPlacement(Call& c, const json& b) {
  auto check = [&](const char* key, const char* list, const char* what) {
    std::string id = optText(b, key).value_or("");
    if (!id.empty() && !Store::byId(Store::items(*c.product, list), id))
      notFound(std::string(what) + " " + id + " not found");
  };
  check("component_id", "components", "component");
  check("capability_id", "capabilities", "capability");
  check("milestone_id", "milestones", "milestone");
}

// Takes any reference byRef accepts and returns the stored ID, so superseded_by_id has one form.
// An empty reference stays empty and clears the field. A miss is a 400 because the reference comes
// from the body.
std::string supersedingId(Call& c, const std::string& ref) {
  if (ref.empty()) return "";
  json* other = Store::byRef(documents(c), ref);
  if (!other) badRequest("superseding document " + ref + " not found");
  return text(*other, "id");
}

// The formats here and the branches of extension belong together: a format added here without a
// branch there would get ".txt" file names.
void checkVocabulary(const std::string& format, const std::string& state) {
  static const std::set<std::string> formats{"markdown", "text", "json", "yaml", "xml", "proto", "sql", "graphql"};
  static const std::set<std::string> states{"draft", "current", "superseded"};
  if (!formats.count(format)) badRequest("unknown document format " + format);
  if (!states.count(state)) badRequest("unknown document state " + state);
}

Reply list(Call& c) {
  // Absent filters are "" and let everything pass; those given must all match. q is searched in
  // lower case within title or identifier, so "doc-1" finds DOC-1 and also DOC-12.
  std::string state = c.query("state"), format = c.query("format"), q = lower(c.query("q"));
  bool withBody = c.query("body") == "true";
  ListOut out;
  for (const auto& d : documents(c)) {
    if (!state.empty() && text(d, "state") != state) continue;
    if (!format.empty() && text(d, "format") != format) continue;
    if (!q.empty() && lower(text(d, "title")).find(q) == std::string::npos &&
        lower(text(d, "identifier")).find(q) == std::string::npos)
      continue;
    if (withBody) {
      out.add(d, records::Document);
    } else {
      // The body is blanked in a copy, since d is the stored document. A caller who wants the text
      // must ask with body=true.
      json copy = d;
      copy["body"] = "";
      out.add(copy, records::Document);
    }
  }
  return out.done();
}

Reply create(Call& c) {
  const json& b = c.body();
  std::string title = trim(optText(b, "title").value_or(""));
  if (title.empty()) badRequest("title is required");
  std::string format = optText(b, "format").value_or("");
  // Empty format and state count as absent; the defaults go in before checkVocabulary, which
  // accepts no empty value.
  if (format.empty()) format = "markdown";
  std::string state = optText(b, "state").value_or("");
  if (state.empty()) state = "draft";
  checkVocabulary(format, state);
  checkPlacement(c, b);
  long long seq = Store::takeSequence(*c.product, "documents", nullptr);
  // The identifier also names the file: sequence number 7 in markdown gives DOC-7 and "DOC-7.md".
  std::string identifier = "DOC-" + std::to_string(seq);
  std::string now = c.store.now();
  json doc = {{"id", c.store.newId()},
              {"identifier", identifier},
              {"product_id", text(*c.product, "id")},
              {"sequence_number", seq},
              {"title", title},
              {"body", optText(b, "body").value_or("")},
              {"format", format},
              {"state", state},
              {"superseded_by_id", supersedingId(c, optText(b, "superseded_by_id").value_or(""))},
              {"component_id", optText(b, "component_id").value_or("")},
              {"capability_id", optText(b, "capability_id").value_or("")},
              {"milestone_id", optText(b, "milestone_id").value_or("")},
              {"revision", 1},
              {"file_name", identifier + extension(format)},
              {"created_at", now},
              {"updated_at", now}};
  // The first revision reads title, format and body from doc, so it can only be made once doc is
  // complete. It has the same time as created_at and names the caller as its user.
  doc["revisions"] = json::array({revisionOf(doc, 1, text(*c.user, "id"), now)});
  documents(c).push_back(doc);
  return created(doc, records::Document);
}

Reply change(Call& c) {
  json& doc = documentOr404(c, c.param("id"));
  const json& b = c.body();
  // Fixes the state before the edit as a revision for a seeded document that has none yet. record
  // needs it to see a change, and the old text would be lost without it.
  history(doc);
  checkPlacement(c, b);
  // Edits go to a copy that replaces the stored document only after all checks, so a 400 halfway
  // leaves the stored fields alone. The copy includes the history made above, so the assignment
  // back keeps it.
  json next = doc;
  if (auto t = optText(b, "title")) {
    if (trim(*t).empty()) badRequest("title must not be blank");
    next["title"] = trim(*t);
  }
  if (auto v = optText(b, "body")) next["body"] = *v;
  if (auto v = optText(b, "format")) next["format"] = *v;
  if (auto v = optText(b, "state")) next["state"] = *v;
  // Checks the merged result, so the fields that were not sent are checked with their stored
  // values.
  checkVocabulary(text(next, "format"), text(next, "state"));
  if (auto v = optText(b, "superseded_by_id")) next["superseded_by_id"] = supersedingId(c, *v);
  for (const char* key : {"component_id", "capability_id", "milestone_id"})
    if (auto v = optText(b, key)) next[key] = *v;
  // Built from the merged format: a switch of DOC-7 from markdown to yaml renames its file to
  // "DOC-7.yaml".
  next["file_name"] = text(next, "identifier") + extension(text(next, "format"));
  next["updated_at"] = c.store.now();
  // Must come before record, which compares the stored document with its last revision and appends
  // to the stored history.
  doc = next;
  record(c, doc);
  return ok(doc, records::Document);
}

Reply remove(Call& c) {
  json& list = documents(c);
  // The ID is copied before the erase, because remove_if moves elements within the list and a
  // reference to the document would then show another one. The lookup also gives the 404 for an
  // unknown document.
  const std::string id = text(documentOr404(c, c.param("id")), "id");
  list.erase(std::remove_if(list.begin(), list.end(), [&](const json& d) { return text(d, "id") == id; }), list.end());
  return noContent();
}

Reply revisions(Call& c) {
  json& doc = documentOr404(c, c.param("id"));
  ojson out = ojson::array();
  const json& h = history(doc);
  // Stored oldest first but answered newest first. The pass through text turns each stored json
  // value into the ordered type that ok takes.
  for (auto it = h.rbegin(); it != h.rend(); ++it) out.push_back(jsonbytes::parse<ojson>(jsonbytes::dump(*it)));
  return ok(out);
}

long long number(const std::string& s, const char* what) {
  // Up to 18 digits always fit a long long, whose largest value has 19, so stoll cannot overflow.
  // The test for empty is needed because all_of is true for an empty string. Signs and blanks are
  // refused.
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    badRequest(std::string(what) + " must be a revision number, not " + s);
  return std::stoll(s);
}

Reply oneRevision(Call& c) {
  json& doc = documentOr404(c, c.param("id"));
  const json* r = revision(doc, number(c.param("n"), "revision"));
  if (!r) notFound("revision " + c.param("n") + " not found");
  return ok(jsonbytes::parse<ojson>(jsonbytes::dump(*r)));
}

// Each line keeps its line feed, so a last line with and without one compare as different. "a\nb"
// gives "a\n" and "b"; a final line feed adds no empty line, and an empty body gives no lines.
std::vector<std::string> lines(const std::string& body) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < body.size()) {
    size_t nl = body.find('\n', start);
    if (nl == std::string::npos) nl = body.size() - 1;
    out.push_back(body.substr(start, nl - start + 1));
    start = nl + 1;
  }
  return out;
}

// A unified diff with one hunk that shows every line: context, removed, added (by the
// longest common subsequence of lines). A last line without a line feed gets one and the
// usual "\ No newline at end of file" marker.
std::string unified(const std::string& label, long long from, long long to, const std::string& a,
                    const std::string& b) {
  if (a == b) return "";
  auto x = lines(a), y = lines(b);
  // l[i][j] is the length of the longest common subsequence of the lines from x[i] and from y[j]
  // on. The extra row and column stay 0 for the exhausted side, and the table is filled from the
  // end because each cell needs the cells below and to the right. Time and memory grow with the
  // product of the two line counts.
  std::vector<std::vector<int>> l(x.size() + 1, std::vector<int>(y.size() + 1, 0));
  for (size_t i = x.size(); i-- > 0;)
    for (size_t j = y.size(); j-- > 0;)
      l[i][j] = x[i] == y[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
  // The start is 1, or 0 for a side without lines: two lines against none give "@@ -1,2 +0,0 @@".
  std::string out = "--- " + label + " revision " + std::to_string(from) + "\n+++ " + label + " revision " +
                    std::to_string(to) + "\n@@ -" + std::to_string(x.empty() ? 0 : 1) + "," + std::to_string(x.size()) +
                    " +" + std::to_string(y.empty() ? 0 : 1) + "," + std::to_string(y.size()) + " @@\n";
  auto put = [&](char mark, const std::string& line) {
    out += mark;
    out += line;
    if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
  };
  size_t i = 0, j = 0;
  while (i < x.size() || j < y.size()) {
    // Walks from the start and takes the step that keeps the longer common rest. A tie goes to the
    // removal, so replaced lines show the old text first: "a", "b" against "a", "c" gives " a",
    // "-b", "+c".
    if (i < x.size() && j < y.size() && x[i] == y[j]) {
      put(' ', x[i++]);
      ++j;
    } else if (i < x.size() && (j == y.size() || l[i + 1][j] >= l[i][j + 1])) {
      put('-', x[i++]);
    } else {
      // Reached only with lines left in y: either x is used up, and the loop condition then
      // requires j < y.size(), or the branch above was refused while y still had lines.
      put('+', y[j++]);
    }
  }
  return out;
}

Reply diff(Call& c) {
  json& doc = documentOr404(c, c.param("id"));
  const json& h = history(doc);
  // Without parameters the newest revision is compared with the one before it, so at revision 5 it
  // is 4 against 5. from follows a given to: to=3 alone compares 2 with 3.
  long long to = c.query("to").empty() ? integer(h.back(), "revision") : number(c.query("to"), "to");
  long long from = c.query("from").empty() ? to - 1 : number(c.query("from"), "from");
  // Both pointers lead into the same history array. They stay good together because the history
  // already exists, so the second lookup adds nothing to it.
  const json* a = revision(doc, from);
  const json* b = revision(doc, to);
  // Numbers before the start of the history end here too: the default from is 0 when to is 1, and
  // no revision has that number.
  if (!a || !b) notFound("revision " + std::to_string(from) + " or " + std::to_string(to) + " not found");
  ojson out = ojson::object();
  out["from"] = jsonbytes::parse<ojson>(jsonbytes::dump(*a));
  out["to"] = jsonbytes::parse<ojson>(jsonbytes::dump(*b));
  out["title_changed"] = text(*a, "title") != text(*b, "title");
  out["format_changed"] = text(*a, "format") != text(*b, "format");
  out["unified"] = unified(text(doc, "identifier"), from, to, text(*a, "body"), text(*b, "body"));
  out["lines"] = ojson::array();
  return ok(out);
}

Reply restore(Call& c) {
  json& doc = documentOr404(c, c.param("id"));
  // optInt gives nothing for an absent or null field, which is a 400 here; a number that no
  // revision has is the 404 below.
  auto n = optInt(c.body(), "revision");
  if (!n) badRequest("revision is required");
  const json* r = revision(doc, *n);
  if (!r) notFound("revision " + std::to_string(*n) + " not found");
  // A copy of the revision, so the values no longer depend on the pointer into the history that is
  // about to grow.
  json old = *r;
  for (const char* key : {"title", "body", "format"}) doc[key] = old[key];
  // The restored format may differ from the current one, so the file name is built again.
  doc["file_name"] = text(doc, "identifier") + extension(text(doc, "format"));
  doc["updated_at"] = c.store.now();
  // A restore is always a new revision, even when the content is the current one.
  long long next = integer(doc, "revision") + 1;
  // Earlier revisions stay untouched: restoring 2 on a document at 5 adds revision 6 with the
  // content of 2. record is not used because it drops a revision whose content equals the last
  // one.
  doc["revision"] = next;
  history(doc).push_back(revisionOf(doc, next, text(*c.user, "id"), c.store.now()));
  return ok(doc, records::Document);
}

// The link kinds in their path form, with the product list each target lives in.
struct Kind {
  // Segment of the route path, as in "test-cases"; it differs from the stored type where that has
  // an underscore.
  const char* path;
  // Value kept as target_type in the stored links, also used in the 404 message.
  const char* type;
  const char* list;
};
const Kind kKinds[] = {{"requirements", "requirement", "requirements"},
                       {"constraints", "constraint", "constraints"},
                       {"test-cases", "test_case", "test_cases"}};

void addLinkRoutes(Router& r) {
  // Registers GET, POST and DELETE for each kind. The lambdas copy k, so the router can call them
  // long after the loop.
  for (const Kind& k : kKinds) {
    const std::string base = std::string("/products/{p}/documents/{id}/") + k.path;
    r.add("GET", base, Access::Read, [k](Call& c) {
      json& doc = documentOr404(c, c.param("id"));
      ojson out = ojson::array();
      // The conditional yields a temporary array that lives as long as the loop, which covers
      // documents that have no links yet.
      for (const auto& l : doc["links"].is_array() ? doc["links"] : json::array()) {
        if (text(l, "target_type") != k.type) continue;
        const json* item = Store::byId(Store::items(*c.product, k.list), text(l, "target_id"));
        // A link whose target has since been deleted stays stored but is left out of the answer.
        if (!item) continue;
        ojson e = {
            {"id", text(*item, "id")}, {"identifier", text(*item, "identifier")}, {"title", text(*item, "title")}};
        // Only items with a test_identifier get this key, so it is absent, not empty, for the
        // others.
        if (!text(*item, "test_identifier").empty()) e["test_identifier"] = text(*item, "test_identifier");
        out.push_back(e);
      }
      return ok(out);
    });
    r.add("POST", base, Access::Write, [k](Call& c) {
      json& doc = documentOr404(c, c.param("id"));
      std::string target = optText(c.body(), "target_id").value_or("");
      // The target may be given in any form byRef accepts. The ID of the item found is what gets
      // compared and stored, so two ways of naming one target count as the same link.
      const json* item = Store::byRef(Store::items(*c.product, k.list), target);
      if (!item) notFound(std::string(k.type) + " " + target + " not found");
      json& links = doc["links"];
      // A document without links has null here, which is replaced before the loop and the append.
      if (!links.is_array()) links = json::array();
      for (const auto& l : links)
        if (text(l, "target_type") == k.type && text(l, "target_id") == text(*item, "id")) conflict("already linked");
      links.push_back({{"target_type", k.type}, {"target_id", text(*item, "id")}});
      return noContent();
    });
    r.add("DELETE", base + "/{target}", Access::Write, [k](Call& c) {
      json& doc = documentOr404(c, c.param("id"));
      json& links = doc["links"];
      if (links.is_array()) {
        for (auto it = links.begin(); it != links.end(); ++it) {
          // Compared with the stored ID only: unlike POST, the path must carry the target's ID and
          // not another reference.
          if (text(*it, "target_type") == k.type && text(*it, "target_id") == c.param("target")) {
            links.erase(it);
            return noContent();
          }
        }
      }
      notFound("link not found");
    });
  }
}

// The specification: the product, its structure, the listed documents, constraints and
// requirements in store order, with no timestamps, so an unchanged store gives the same text.
Reply specification(Call& c) {
  // Both are off unless the value is exactly "true".
  const bool tasks = c.query("tasks") == "true", drafts = c.query("drafts") == "true";
  json& p = *c.product;
  std::string out = "# " + text(p, "name") + "\n\n";
  if (!text(p, "description").empty()) out += text(p, "description") + "\n\n";
  out += "## Components\n\n";
  for (const auto& comp : Store::items(p, "components")) {
    out += "- " + text(comp, "name") + "\n";
    // Capabilities are nested by matching component_id, so one without a component of this product
    // does not appear in the text.
    for (const auto& cap : Store::items(p, "capabilities"))
      if (text(cap, "component_id") == text(comp, "id")) out += "  - " + text(cap, "name") + "\n";
  }
  out += "\n## Documents\n\n";
  for (const auto& d : Store::items(p, "documents")) {
    std::string state = text(d, "state");
    // Current documents are listed always, drafts on request, and superseded ones in no case.
    if (state != "current" && !(drafts && state == "draft")) continue;
    out += "- " + text(d, "identifier") + " " + text(d, "title") + " (" + state + ", " + text(d, "file_name") + ")\n";
  }
  out += "\n## Constraints\n\n";
  for (const auto& k : Store::items(p, "constraints"))
    out += "### " + text(k, "identifier") + " " + text(k, "title") + "\n\n" + text(k, "description") + "\n\n";
  out += "## Requirements\n\n";
  for (const auto& cat : Store::items(p, "categories")) {
    std::string entity = text(cat, "entity_type");
    // Task categories are skipped as a whole unless tasks were asked for. The kind is tested again
    // on each item below, which also leaves out a task filed under a requirement category.
    if (entity != "requirement" && !(tasks && entity == "task")) continue;
    // Collected apart from the text so that a category whose items are all filtered out gets no
    // heading.
    std::string section;
    for (const auto& r : Store::items(p, "requirements")) {
      if (text(r, "category_id") != text(cat, "id") || flag(r, "archived")) continue;
      if (text(r, "kind") == "task" && !tasks) continue;
      section += "#### " + text(r, "identifier") + " " + text(r, "title") + "\n\n" + text(r, "description") + "\n\n";
    }
    if (!section.empty()) out += "### " + text(cat, "name") + "\n\n" + section;
  }
  // Plain markdown as the whole body, without the {"data": ...} wrapper that ok would add.
  return {200, out};
}

}  // namespace

void addDocumentRoutes(Router& r) {
  r.add("GET", "/products/{p}/documents", Access::Read, list);
  // Creating, changing, deleting and restoring a document need the owner role, while linking it to
  // other items in addLinkRoutes needs only a role that may write.
  r.add("POST", "/products/{p}/documents", Access::Owner, create);
  r.add("GET", "/products/{p}/documents/{id}", Access::Read,
        [](Call& c) { return ok(documentOr404(c, c.param("id")), records::Document); });
  r.add("PATCH", "/products/{p}/documents/{id}", Access::Owner, change);
  r.add("DELETE", "/products/{p}/documents/{id}", Access::Owner, remove);
  r.add("GET", "/products/{p}/documents/{id}/revisions", Access::Read, revisions);
  // The handlers read captures by name, so {n} here has to match c.param("n") in oneRevision.
  r.add("GET", "/products/{p}/documents/{id}/revisions/{n}", Access::Read, oneRevision);
  r.add("GET", "/products/{p}/documents/{id}/diff", Access::Read, diff);
  r.add("POST", "/products/{p}/documents/{id}/restore", Access::Owner, restore);
  addLinkRoutes(r);
  r.add("GET", "/products/{p}/specification", Access::Read, specification);
}

}  // namespace trevok::fake
