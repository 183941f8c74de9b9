// The read tools. Only get_requirement so far: it calls ShowRequirement with a plain
// reference; the others follow once the operations take their input records whole, and
// this one then takes its schema and decoder from the record's declaration.
#include <string>

#include "mcp/server.h"
#include "ops/session.h"
#include "render/requirements.h"

namespace trevok::mcp {

namespace {

struct RefInput {
  std::string ref;
};

Input<RefInput> refInput() {
  Json ref = Json::object();
  ref["type"] = "string";
  ref["description"] = "identifier (FR-12, AC-3, DF-17), short ID, full ID, or name where the tool says so";
  Json props = Json::object();
  props["ref"] = std::move(ref);
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(props);
  schema["required"] = Json::array({"ref"});
  schema["additionalProperties"] = false;
  return {std::move(schema), [](const Json& args) { return RefInput{args.at("ref").get<std::string>()}; }};
}

// A blank reference is refused before anything is asked of the server.
const std::string& requireRef(const RefInput& in) {
  if (in.ref.find_first_not_of(" \t\r\n\v\f") == std::string::npos) throw Error("\"ref\" is required");
  return in.ref;
}

Json anyObject() {
  Json s = Json::object();
  s["type"] = "object";
  return s;
}

}  // namespace

void registerReadTools(Server& server, const Handlers& h) {
  addTool<RefInput>(server, h, "get_requirement", "Show a requirement or task",
                    "One requirement or task by identifier (e.g. FR-12) or ID: description, definition of done, "
                    "parent and children, linked capabilities, covering test cases, linked defects and comments. "
                    "Read it before implementing the item.",
                    readAnnotations("Show a requirement or task"), refInput(), anyObject(),
                    [](const Ctx& ctx, ops::Session& s, const RefInput& in) {
                      auto d = std::make_shared<ops::RequirementDetail>(s.ShowRequirement(ctx, requireRef(in)));
                      return Answer{Json(*d), [d](std::ostream& out) { render::Requirement(out, *d); }};
                    });
}

}  // namespace trevok::mcp
