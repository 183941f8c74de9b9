// The read tools. Only get_requirement so far; the others follow with their domains.
#include <string>

#include "mcp/server.h"
#include "ops/input.h"
#include "ops/requirements.h"
#include "ops/session.h"
#include "render/requirements.h"

namespace trevok::mcp {

namespace {

// The reference every get tool takes.
struct RefInput {
  std::string ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.ref, ops::Required,
      "identifier (FR-12, AC-3, DF-17), short ID, full ID, or name where the tool says so");
  }
};

template <class T>
Input<T> derivedInput() {
  return {ops::inputSchema<T>(), [](const Json& args) { return ops::decodeInput<T>(args); }};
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
                    readAnnotations("Show a requirement or task"), derivedInput<RefInput>(), anyObject(),
                    [](const Ctx& ctx, ops::Session& s, const RefInput& in) {
                      auto d = std::make_shared<ops::RequirementDetail>(
                          ops::ShowRequirement(s, ctx, ops::RequirementRef{requireRef(in)}));
                      return Answer{Json(*d), [d](std::ostream& out) { render::Requirement(out, *d); }};
                    });
}

}  // namespace trevok::mcp
