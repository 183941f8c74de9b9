/*
 * Builds a tool server, runs one session on it, and supplies the helpers that tool registrations
 * share. Serve goes through New, which registers the tools before the run starts, so the readOnly
 * flag fixes the tool set for the whole session. toolError comes in later, when a call's session
 * factory or handler throws, and it also sees the errors that requireRef raises inside handlers.
 */
#include "mcp/server.h"

#include "base/buildinfo.h"

namespace trevok::mcp {

// Returns the error instead of throwing it; the caller throws the result. An error without an API
// refusal behind it, or one with another status such as 404, reaches the last return.
Error toolError(const Error& err) {
  const APIError* api = findAPIError(err);
  if (api && api->StatusCode == 401) {
    return Error::wrapf(err,
                        "%w (the Trevok token is missing, invalid, expired or revoked: run `trevok login` or set "
                        "TREVOK_TOKEN)");
  }
  if (api && api->StatusCode == 403) {
    return Error::wrapf(err, "%w (not permitted for your Trevok role in this product; ask a product owner)");
  }
  return err;
}

// The search gives npos for an empty string and for one of whitespace alone, so one test covers
// both. The text is not trimmed: " FR-12" comes back with its space. The result refers to the
// argument, so it lives only as long as that string.
const std::string& requireRef(const std::string& ref) {
  if (ref.find_first_not_of(" \t\r\n\v\f") == std::string::npos) throw Error("\"ref\" is required");
  return ref;
}

// Must agree with Items in the header: the key is required and no other is allowed, so a change to
// one alone makes list results fail their output schema, which is a protocol error.
Json ItemsSchema(const Json& item) {
  Json list = Json::object();
  list["type"] = "array";
  list["items"] = item;
  Json props = Json::object();
  props["items"] = std::move(list);
  Json s = Json::object();
  s["type"] = "object";
  s["properties"] = std::move(props);
  s["required"] = Json::array({"items"});
  s["additionalProperties"] = false;
  return s;
}

Json EmptyInputSchema() {
  Json s = Json::object();
  s["type"] = "object";
  s["properties"] = Json::object();
  s["additionalProperties"] = false;
  return s;
}

// destructiveHint stays unset, which differs from false; addTool sets the open-world hint
// afterwards.
Annotations readAnnotations(const std::string& title) {
  Annotations a;
  a.title = title;
  a.readOnlyHint = true;
  a.idempotentHint = true;
  return a;
}

// The text names tools such as get_context and list_defects, so renaming a tool means changing it
// here too.
const std::string& Instructions() {
  static const std::string text =
      "Trevok holds this product's definition, backlog and QA state: requirements and tasks, constraints, "
      "documents such as protocols and schemas, components and capabilities, test cases, testing campaigns "
      "and defects.\n"
      "\n"
      "- Call get_context once at the start of a task for a briefing on the product.\n"
      "- Before implementing a backlog item, read it with get_requirement (for example {\"ref\": \"FR-12\"}) "
      "and read the documents it names with get_document (for example {\"ref\": \"DOC-3\"}). A current "
      "document is the definition to implement and to check code against; drafts are not yet binding.\n"
      "- Identifiers: requirements, tasks and constraints are a category prefix and a number (FR-12, AC-42), "
      "defects DF-17, documents DOC-3; use them in commit messages and code comments. Test cases are named "
      "by short ID (the first 8 characters of the ID, shown in lists) or test identifier; capabilities by "
      "name.\n"
      "- A specification file kept in the repository is written from the text of export_specification without "
      "changes; compare the tool's sha256 with the file's hash to tell whether the file is stale.\n"
      "- Constraints bind unless the user decides otherwise.\n"
      "- When a requirement is unclear, look at its comments and its parent, then ask the user instead of "
      "guessing what the item should cover.\n"
      "- Write tools are absent in read-only mode and limited by the user's product role: statuses "
      "(developer, only on items a product owner activated), "
      "comments (developer; tester on defects and test cases), defects (tester), "
      "linking test cases and creating them from a test run (developer), and product owner for creating tasks and "
      "requirements and changing their "
      "parent, archiving and unarchiving closed items, creating and updating constraints, components and capabilities "
      "and linking "
      "capabilities, and writing, linking and restoring documents. No tool deletes anything.\n"
      "- A refusal for lack of role is final: report it to the user, do not retry.\n"
      "- Change only what the task calls for, check list_defects (including archived ones) before reporting "
      "a defect, and tell the user what was changed.\n";
  return text;
}

// Handlers may be local because addTool copies the factory into each tool's call. Read tools are
// registered first and so are listed first.
std::unique_ptr<Server> New(SessionFactory factory, bool readOnly) {
  auto server = std::make_unique<Server>(Implementation{"trevok", "Trevok", buildinfo::String()}, Instructions());
  Handlers h{std::move(factory)};
  registerReadTools(*server, h);
  if (!readOnly) registerWriteTools(*server, h);
  return server;
}

void Serve(const Ctx& ctx, SessionFactory factory, bool readOnly, std::istream& in, std::ostream& out) {
  auto server = New(std::move(factory), readOnly);
  // The end of input and an interrupt both end the session normally.
  server->run(ctx, in, out);
}

}  // namespace trevok::mcp
