// The agent tool server: trevok's tools on the protocol layer. A tool is registered with
// its input record's schema and decoder, its output schema and a handler that answers with
// a JSON value and a function writing its Markdown form; every call gets its own product
// session, built only after the arguments passed the schema.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mcp/outputschema.h"
#include "mcp/protocol.h"
#include "ops/input.h"
#include "output/format.h"
#include "views/linked.h"

namespace trevok::ops {
class Session;
}

namespace trevok::mcp {

using SessionFactory = std::function<std::unique_ptr<ops::Session>()>;

// What every tool registration shares: the factory of product sessions.
struct Handlers {
  SessionFactory newSession;
};

// An input record as the tools see it: its JSON Schema and how arguments become the record.
// decode gets arguments that passed the schema; an Error it throws is the call's error.
template <class In>
struct Input {
  Schema schema;
  std::function<In(const Json&)> decode;
};

// A handler's answer: the structured result (a JSON object) and its Markdown form.
struct Answer {  // NOLINT(bugprone-exception-escape): its implicit moves are json's
  Json value;
  std::function<void(std::ostream&)> render;
};

template <class In>
using Handler = std::function<Answer(const Ctx&, ops::Session&, const In&)>;

// The input schema and decoder of a record, both from its field list (ops/input.h).
template <class In>
Input<In> derivedInput() {
  return {Schema::made([] { return ops::inputSchema<In>(); }),
          [](const Json& args) { return ops::decodeInput<In>(args); }};
}

// The reference of the get tools whose items are also found by short ID or name (capabilities,
// defects, test cases); the other get tools take their operation's reference record, whose
// help says what it accepts.
struct RefInput {
  std::string ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.ref, ops::Required,
      "identifier (FR-12, AC-3, DF-17), short ID, full ID, or name where the tool says so");
  }
};

// The campaign of campaign_status; empty means the active one.
struct CampaignInput {
  std::string ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.ref, ops::Optional, "campaign name or ID; omit for the active campaign");
  }
};

// The input of tools without arguments: an object without properties.
struct NoInput {
  template <class R, class F>
  static void fields(R&, F&) {}
};

// A blank reference is refused before anything is asked of the server.
const std::string& requireRef(const std::string& ref);

// A view as the answer: its JSON form and the renderer's Markdown of it.
template <class View>
Answer viewAnswer(View view, void (*render)(std::ostream&, const View&)) {
  auto held = std::make_shared<const View>(std::move(view));
  Json value(*held);
  return Answer{std::move(value), [held, render](std::ostream& out) { render(out, *held); }};
}

// A link call's answer: the item's view with the items that were linked already, and its
// renderer's Markdown followed by a line naming them.
template <class Detail>
Answer linkedAnswer(ops::Linked<Detail> linked, void (*render)(std::ostream&, const Detail&)) {
  auto held = std::make_shared<const ops::Linked<Detail>>(std::move(linked));
  Json value(*held);
  return Answer{std::move(value), [held, render](std::ostream& out) {
                  render(out, held->Item);
                  if (held->AlreadyLinked.empty()) return;
                  out << "\nAlready linked before this call: ";
                  for (size_t i = 0; i < held->AlreadyLinked.size(); ++i) {
                    out << (i ? ", " : "") << held->AlreadyLinked[i];
                  }
                  out << "\n";
                }};
}

// A list as the answer: {"items": [...]} and the list renderer's Markdown.
template <class T>
Answer listAnswer(std::vector<T> list, void (*render)(std::ostream&, output::Format, const std::vector<T>&));

// Adds the agent's hints to an API refusal: 401 (token) and 403 (role); anything else is
// returned unchanged.
Error toolError(const Error& err);

// The structured result of a list tool: {"items": [...]}, never null.
template <class T>
Json Items(const std::vector<T>& list) {
  Json items = Json::array();
  for (const auto& x : list) items.push_back(Json(x));
  Json o = Json::object();
  o["items"] = std::move(items);
  return o;
}
// Its output schema around the schema of one item.
Json ItemsSchema(const Json& item);
// The output schema of a tool answering with a view, made on first use.
template <class View>
Schema viewSchema() {
  return Schema::made([] { return OutputSchema<View>(); });
}
// The output schema of a list tool whose items are views of type T, made on first use.
template <class T>
Schema itemsSchema() {
  return Schema::made([] { return ItemsSchema(OutputSchema<T>()); });
}

template <class T>
Answer listAnswer(std::vector<T> list, void (*render)(std::ostream&, output::Format, const std::vector<T>&)) {
  auto held = std::make_shared<const std::vector<T>>(std::move(list));
  return Answer{Items(*held), [held, render](std::ostream& out) { render(out, output::Format::Markdown, *held); }};
}

// The input schema of a tool without arguments.
Json EmptyInputSchema();

// Registers a tool; the open-world hint is set. Each call: decode the arguments, build a
// session, run the handler, render its text.
template <class In>
void addTool(Server& server, const Handlers& h, const std::string& name, const std::string& title,
             const std::string& description, Annotations annotations, Input<In> input, Schema outputSchema,
             Handler<In> handler) {
  annotations.openWorldHint = true;
  ToolSpec spec;
  spec.name = name;
  spec.title = title;
  spec.description = description;
  spec.annotations = std::move(annotations);
  spec.inputSchema = std::move(input.schema);
  spec.outputSchema = std::move(outputSchema);
  spec.call = [decode = std::move(input.decode), handler = std::move(handler), factory = h.newSession](
                  const Ctx& ctx, const Json& args) {
    In in = decode(args);
    std::unique_ptr<ops::Session> session;
    Answer answer;
    try {
      session = factory();
      answer = handler(ctx, *session, in);
    } catch (const Error& e) {
      throw toolError(e);
    }
    std::ostringstream text;
    if (answer.render) answer.render(text);
    return CallResult{std::move(answer.value), text.str()};
  };
  server.addTool(std::move(spec));
}

// What a write tool does to the data it changes, for the hints its host sees.
enum class Effect {
  Adds,        // something new at each call: not idempotent
  Sets,        // a state that a repeated call leaves as it is: idempotent
  Overwrites,  // the same, but it overwrites or removes data that keeps no history: destructive
};

// Registers a tool that changes data: not read-only, idempotent and destructive as its
// effect says.
template <class In>
void writeTool(Server& server, const Handlers& h, const std::string& name, const std::string& title,
               const std::string& description, Effect effect, Input<In> input, Schema outputSchema,
               Handler<In> handler) {
  Annotations a;
  a.title = title;
  a.readOnlyHint = false;
  a.destructiveHint = effect == Effect::Overwrites;
  a.idempotentHint = effect != Effect::Adds;
  addTool(server, h, name, title, description, std::move(a), std::move(input), std::move(outputSchema),
          std::move(handler));
}

// The same with the input schema and decoder of the input record.
template <class In>
void writeTool(Server& server, const Handlers& h, const std::string& name, const std::string& title,
               const std::string& description, Effect effect, Schema outputSchema, Handler<In> handler) {
  writeTool(server, h, name, title, description, effect, derivedInput<In>(), std::move(outputSchema),
            std::move(handler));
}

// The annotations of a read tool.
Annotations readAnnotations(const std::string& title);

// Registers a read tool: read-only, idempotent, no destructive hint.
template <class In>
void readTool(Server& server, const Handlers& h, const std::string& name, const std::string& title,
              const std::string& description, Schema outputSchema, Handler<In> handler) {
  addTool(server, h, name, title, description, readAnnotations(title), derivedInput<In>(), std::move(outputSchema),
          std::move(handler));
}

// What the server tells the agent's host at initialisation.
const std::string& Instructions();

// The configured server: identity, instructions, the read tools and, unless read-only,
// the write tools.
std::unique_ptr<Server> New(SessionFactory factory, bool readOnly);

// Runs the server on in and out until the input ends or ctx is cancelled; both end
// normally. out is never closed and carries protocol messages only.
void Serve(const Ctx& ctx, SessionFactory factory, bool readOnly, std::istream& in, std::ostream& out);

// Tool tables (tools_*.cpp), each in registration order: the read tools end with the
// document read tools, the write tools with the structure and then the document write tools.
void registerReadTools(Server& server, const Handlers& h);
void registerDocumentReadTools(Server& server, const Handlers& h);
void registerWriteTools(Server& server, const Handlers& h);
void registerStructureWriteTools(Server& server, const Handlers& h);
void registerDocumentWriteTools(Server& server, const Handlers& h);

}  // namespace trevok::mcp
