/*
 * Serves tools over JSON-RPC, one message per line. addTool fills the tool list before a session;
 * run then starts a reading thread, which parses and answers messages itself except for tool
 * calls, and those it queues for a limited number of worker threads. Session holds what these
 * threads share: mu guards the calls and the progress flags, writeMu the output. run waits until
 * input has ended and the calls are done, or until it is cancelled, and returns only when no
 * thread will use the Server or the output again.
 */
#include "mcp/protocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/quote.h"

namespace trevok::mcp {

// The order matters: the first entry is what NegotiateVersion offers when it does not know the
// requested one.
const std::vector<std::string>& SupportedVersions() {
  static const std::vector<std::string> v{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  return v;
}

// A known version is echoed and an unknown one is not an error: "2024-11-05" gets itself back,
// while "1.0" gets "2025-11-25".
std::string NegotiateVersion(const std::string& requested) {
  for (const auto& v : SupportedVersions()) {
    if (v == requested) return v;
  }
  return SupportedVersions().front();
}

Schema::Schema(Json given) : state_(std::make_shared<State>()) { state_->value = std::move(given); }

// Only stores the function. It runs at the first get, so an error in the schema shows up there and
// not here.
Schema Schema::made(std::function<Json()> make) {
  Schema s;
  s.state_ = std::make_shared<State>();
  s.state_->make = std::move(make);
  return s;
}

// Gives null for a Schema without state. Reading threads and workers may both arrive first, so
// call_once lets one of them make the value while the others wait. If making or checking throws,
// nothing is stored and the next get tries again.
const Json& Schema::get() const {
  static const Json none;
  if (!state_) return none;
  if (state_->make) {
    std::call_once(state_->once, [this] {
      Json v = state_->make();
      CheckSchema(v);
      state_->value = std::move(v);
    });
  }
  return state_->value;
}

namespace {

void checkInputType(const Json& schema) {
  // A missing type reads as null and is refused, and so is a list such as ["object"]: the type
  // must be the plain name.
  if (schema.value("type", Json()) != "object") throw Error("the input schema is not of type object");
}

// Whether JSON text nests arrays and objects deeper than limit; brackets inside strings do
// not count. Whatever else is wrong with the text is left to the parser.
bool nestedDeeperThan(std::string_view text, size_t limit) {
  // With limit 2, "[[1]]" passes and "[[[" is refused at its third bracket. The scan needs no
  // tree, so it can run before the parser.
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The test for depth > 0 keeps a stray closing bracket from wrapping the unsigned count
      // round to a huge value.
      --depth;
    }
  }
  return false;
}

}  // namespace

Server::Server(Implementation impl, std::string instructions)
    : impl_(std::move(impl)), instructions_(std::move(instructions)) {}

Server::~Server() = default;

// A schema given as a value is checked now, a deferred one when it is first made. The tool is
// added last, so a failed registration leaves the list as it was.
void Server::addTool(ToolSpec spec) {
  for (const auto& t : tools_) {
    if (t.name == spec.name) throw Error("tool " + quote(spec.name) + " registered twice");
  }
  try {
    if (spec.inputSchema.given()) {
      CheckSchema(spec.inputSchema.get());
      checkInputType(spec.inputSchema.get());
    }
    // A null output schema stands for a tool that declares none; its results are not validated.
    if (spec.outputSchema.given() && !spec.outputSchema.get().is_null()) CheckSchema(spec.outputSchema.get());
  } catch (const Error& e) {
    throw Error::wrap(e, "tool " + quote(spec.name) + ": ");
  }
  if (!spec.inputSchema.given()) {
    // Checked when made, as the output schema is.
    spec.inputSchema = Schema::made([made = spec.inputSchema] {
      Json s = made.get();
      checkInputType(s);
      return s;
    });
  }
  tools_.push_back(std::move(spec));
  // Drops the cached list, which lacks the new tool.
  listText_.clear();
}

// Only the reading thread answers tools/list, and the list never changes while a session
// runs: it is written out once.
const std::string& Server::listText() const {
  // An empty text means not written yet. If listTools throws, it stays empty and the next request
  // tries again.
  if (listText_.empty()) listText_ = listTools().dump(-1, ' ', false, Json::error_handler_t::replace);
  return listText_;
}

// Makes every deferred schema, so one that fails makes the whole list fail, with the tool's name
// in the error. Optional hints that are unset are left out instead of being sent as false.
Json Server::listTools() const {
  Json list = Json::array();
  for (const auto& t : tools_) {
    Json a = Json::object();
    a["title"] = t.annotations.title;
    a["readOnlyHint"] = t.annotations.readOnlyHint;
    if (t.annotations.destructiveHint) a["destructiveHint"] = *t.annotations.destructiveHint;
    a["idempotentHint"] = t.annotations.idempotentHint;
    if (t.annotations.openWorldHint) a["openWorldHint"] = *t.annotations.openWorldHint;
    Json tool = Json::object();
    tool["name"] = t.name;
    tool["title"] = t.title;
    tool["description"] = t.description;
    try {
      tool["inputSchema"] = t.inputSchema.get();
      if (!t.outputSchema.get().is_null()) tool["outputSchema"] = t.outputSchema.get();
    } catch (const Error& e) {
      throw Error::wrap(e, "tool " + quote(t.name) + ": ");
    }
    tool["annotations"] = std::move(a);
    list.push_back(std::move(tool));
  }
  Json result = Json::object();
  result["tools"] = std::move(list);
  return result;
}

// The state of one connection, shared by the reading thread, the threads that run tool
// calls (at most kMaxCallsAtOnce, each taking waiting calls until none is left) and the
// thread that waits in run. Once `stopping` is set nothing touches the Server again.
struct Server::Session : std::enable_shared_from_this<Server::Session> {
  struct Call {
    Ctx ctx = Context::background();
    bool cancelled = false;  // by the client: the answer is dropped
  };
  // A tool call accepted for running, with what its answer needs.
  struct Job {  // NOLINT(bugprone-exception-escape): its implicit moves are json's
    const ToolSpec* tool = nullptr;
    Json id;
    Json args;
    // The id as JSON text, the key of this call in running.
    std::string key;
    std::shared_ptr<Call> call;
  };

  const Server* server = nullptr;
  std::ostream* out = nullptr;

  // mu may be held while writeMu is taken, as startCall does when it refuses an id. Taking them
  // the other way round could deadlock, so nothing that holds writeMu may lock mu.
  std::mutex writeMu;
  bool stopped = false;  // under writeMu
  std::atomic<bool> writeFailed{false};

  std::mutex mu;
  std::condition_variable cv;
  bool initialized = false;
  std::map<std::string, std::shared_ptr<Call>> running;  // waiting or running, by the id's JSON text
  std::deque<Job> waiting;                               // calls not yet started, oldest first
  size_t workers = 0;                                    // threads running calls
  // A call counts from being queued until after its answer is written or dropped, so zero means no
  // answer is still to come.
  size_t active = 0;                                     // calls waiting or running
  bool handling = false;                                 // the reader is inside a message
  bool stopping = false;
  bool readerDone = false;

  // One message, whole, on one line; writes never interleave.
  void send(const Json& msg) {
    // Without indentation, and with newlines in strings escaped, the dump has no raw line break
    // that would split the message. Invalid UTF-8 is replaced, as the default handler would throw.
    std::string line = msg.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    sendLine(line);
  }

  void sendLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(writeMu);
    // Tested under writeMu because run sets it under the same lock: a write is either finished
    // before run returns or not begun at all.
    if (stopped) return;
    out->write(line.data(), static_cast<std::streamsize>(line.size()));
    out->flush();
    if (!*out) writeFailed = true;
  }

  void reply(const Json& id, Json result) {
    Json msg = Json::object();
    msg["jsonrpc"] = "2.0";
    msg["id"] = id;
    msg["result"] = std::move(result);
    send(msg);
  }

  // The same with the result already written as JSON text.
  void replyText(const Json& id, const std::string& result) {
    std::string line = R"({"jsonrpc":"2.0","id":)";
    line += id.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += R"(,"result":)";
    line += result;
    line += "}\n";
    sendLine(line);
  }

  // Callers pass a null id when the message was unreadable or its id unusable.
  void fail(const Json& id, int code, const std::string& message) {
    Json err = Json::object();
    err["code"] = code;
    err["message"] = message;
    Json msg = Json::object();
    msg["jsonrpc"] = "2.0";
    msg["id"] = id;
    msg["error"] = std::move(err);
    send(msg);
  }

  // isError marks a tool that failed inside an otherwise successful response; fail is for errors
  // of the protocol.
  static Json textResult(const std::string& text, bool isError) {
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = text;
    Json r = Json::object();
    r["content"] = Json::array({std::move(item)});
    if (isError) r["isError"] = true;
    return r;
  }

  void readLoop(std::istream& in, size_t maxLine) {
    std::streambuf* sb = in.rdbuf();
    for (;;) {
      std::string line;
      bool over = false, any = false, eof = false;
      for (;;) {
        int c = sb ? sb->sbumpc() : std::char_traits<char>::eof();
        if (c == std::char_traits<char>::eof()) {
          eof = true;
          break;
        }
        any = true;
        if (c == '\n') break;
        // Exactly maxLine bytes still fit; one more sets over. The rest of a long line is read and
        // thrown away, so the next message starts at its own beginning.
        if (line.size() < maxLine) {
          line.push_back(static_cast<char>(c));
        } else {
          over = true;
        }
      }
      {
        // Testing stopping and setting handling under one lock leaves no gap: either the reader
        // sees the stop and leaves, or run sees a message in progress and waits for it.
        std::lock_guard<std::mutex> lock(mu);
        if (stopping) return;
        handling = true;
      }
      if (over) {
        fail(Json(), kParseError, "message longer than " + std::to_string(maxLine) + " bytes");
      } else if (any) {
        // any is also set for a last line that ends without a newline, so that line is still
        // handled before the end is reported.
        handleLine(line);
      }
      std::lock_guard<std::mutex> lock(mu);
      handling = false;
      if (eof) readerDone = true;
      cv.notify_all();
      if (eof) return;
    }
  }

  void handleLine(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A blank line is skipped without an answer.
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    if (nestedDeeperThan(line, kMaxDepth)) {
      fail(Json(), kParseError, "parse error: nested deeper than " + std::to_string(kMaxDepth) + " levels");
      return;
    }
    Json msg;
    try {
      msg = Json::parse(line);
    } catch (const Json::exception& e) {
      std::string what = e.what();
      // Cuts the library's bracketed prefix: "[json.exception.parse_error.101] parse error ..." is
      // sent from "parse error" on.
      if (auto at = what.find("] "); at != std::string::npos) what = what.substr(at + 2);
      fail(Json(), kParseError, what);
      return;
    }
    if (msg.is_array()) {
      fail(Json(), kInvalidRequest, "invalid request: batches are not supported");
      return;
    }
    if (!msg.is_object()) {
      fail(Json(), kInvalidRequest, "invalid request: a message must be a JSON object");
      return;
    }
    auto idAt = msg.find("id");
    bool hasID = idAt != msg.end();
    Json id;
    if (hasID) {
      // A null id or a fraction such as 1.5 is refused. The id is settled before the other checks
      // so that their errors can carry it.
      if (!idAt->is_string() && !idAt->is_number_integer()) {
        fail(Json(), kInvalidRequest, "invalid request: id must be a string or an integer");
        return;
      }
      id = *idAt;
    }
    auto version = msg.find("jsonrpc");
    if (version == msg.end() || *version != "2.0") {
      fail(id, kInvalidRequest, "invalid request: jsonrpc must be \"2.0\"");
      return;
    }
    auto method = msg.find("method");
    if (method == msg.end()) {
      // An answer to a request of ours; this server sends none, so there is nothing to match.
      if (!msg.contains("result") && !msg.contains("error")) fail(id, kInvalidRequest, "invalid request: no method");
      return;
    }
    if (!method->is_string()) {
      // Without an id the message is a notification, which gets no answer even when it is
      // malformed.
      if (hasID) fail(id, kInvalidRequest, "invalid request: method must be a string");
      return;
    }
    Json params = msg.value("params", Json());
    if (!params.is_null() && !params.is_object()) {
      if (hasID) fail(id, kInvalidParams, "invalid params: params must be an object");
      return;
    }
    const std::string& name = method->get_ref<const std::string&>();
    if (!hasID) {
      notification(name, params);
      return;
    }
    request(id, name, params);
  }

  void notification(const std::string& method, const Json& params) {
    if (method != "notifications/cancelled" || !params.is_object()) return;
    auto rid = params.find("requestId");
    if (rid == params.end()) return;
    std::lock_guard<std::mutex> lock(mu);
    // Both sides use the JSON text of the id, so the number 7 and the string "7" remain different
    // calls.
    auto it = running.find(rid->dump());
    if (it == running.end()) return;  // finished already, or never known
    // The flag drops the answer, while cancelling the context asks the tool to stop. A call still
    // waiting is marked the same way and is run when its turn comes.
    it->second->cancelled = true;
    it->second->ctx->cancel();
  }

  void request(const Json& id, const std::string& method, const Json& params) {
    if (method == "initialize") {
      auto pv = params.is_object() ? params.find("protocolVersion") : params.end();
      if (!params.is_object() || pv == params.end() || !pv->is_string()) {
        fail(id, kInvalidParams, "invalid params: initialize needs a protocolVersion");
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mu);
        initialized = true;
      }
      Json tools = Json::object();
      tools["listChanged"] = true;
      Json caps = Json::object();
      caps["tools"] = std::move(tools);
      Json info = Json::object();
      info["name"] = server->impl_.name;
      info["title"] = server->impl_.title;
      info["version"] = server->impl_.version;
      Json result = Json::object();
      result["protocolVersion"] = NegotiateVersion(pv->get<std::string>());
      result["capabilities"] = std::move(caps);
      result["serverInfo"] = std::move(info);
      result["instructions"] = server->instructions_;
      reply(id, std::move(result));
      return;
    }
    // initialize and ping are answered before the ready test, so they work in a session that is
    // not initialised; everything below needs initialize first.
    if (method == "ping") {
      reply(id, Json::object());
      return;
    }
    bool ready;
    {
      std::lock_guard<std::mutex> lock(mu);
      ready = initialized;
    }
    if (!ready) {
      fail(id, kInvalidRequest, "method " + quote(method) + " is invalid before initialize");
      return;
    }
    if (method == "tools/list") {
      try {
        replyText(id, server->listText());
      } catch (const Error& e) {
        fail(id, kInternalError, e.text());
      }
      return;
    }
    if (method == "tools/call") {
      startCall(id, params);
      return;
    }
    fail(id, kMethodNotFound, "method not found: " + quote(method));
  }

  // Bad parameters and unknown tools are answered here, on the reading thread. Arguments are not
  // checked against the schema until a worker runs the call.
  void startCall(const Json& id, const Json& params) {
    auto nameAt = params.is_object() ? params.find("name") : params.end();
    if (!params.is_object() || nameAt == params.end() || !nameAt->is_string()) {
      fail(id, kInvalidParams, "invalid params: tools/call needs a tool name");
      return;
    }
    const ToolSpec* tool = nullptr;
    for (const auto& t : server->tools_) {
      if (t.name == *nameAt) tool = &t;
    }
    if (!tool) {
      fail(id, kInvalidParams, "unknown tool " + quote(nameAt->get<std::string>()));
      return;
    }
    Json args = params.value("arguments", Json());
    // Missing or null arguments become {}, so the input schema, which is of type object, is still
    // applied and can report missing keys.
    if (args.is_null()) args = Json::object();
    std::string key = id.dump();
    auto call = std::make_shared<Call>();
    {
      std::lock_guard<std::mutex> lock(mu);
      if (running.count(key)) {
        fail(id, kInvalidRequest, "invalid request: id " + key + " is already in use");
        return;
      }
      // Registering, counting and queuing happen under one lock, so run cannot see the queue and
      // the count disagree, and a cancellation finds the call from here on.
      running[key] = call;
      ++active;
      waiting.push_back(Job{tool, id, std::move(args), key, call});
      if (workers >= kMaxCallsAtOnce) return;  // a running thread takes it when its call is done
      ++workers;
    }
    try {
      // The thread is detached and holds a shared pointer, so the session outlives run if a worker
      // is still on its way out.
      std::thread([self = shared_from_this()] { self->work(); }).detach();
    } catch (const std::system_error& e) {
      std::unique_lock<std::mutex> lock(mu);
      --workers;
      // A running thread takes it; with none, this is the one call waiting, and it fails.
      if (workers > 0 || waiting.empty()) return;
      waiting.pop_back();
      running.erase(key);
      --active;
      cv.notify_all();
      lock.unlock();
      fail(id, kInternalError, std::string("starting the call: ") + e.what());
    }
  }

  // Runs waiting calls, oldest first, until none is left.
  void work() {
    for (;;) {
      Job job;
      {
        std::lock_guard<std::mutex> lock(mu);
        // Finding the queue empty and giving up the worker's place are one step under mu.
        // Otherwise startCall could count on a worker that had already decided to leave, and its
        // call would stay queued.
        if (waiting.empty()) {
          --workers;
          return;
        }
        job = std::move(waiting.front());
        waiting.pop_front();
      }
      // Runs without mu, so other calls, cancellations and new messages go on meanwhile.
      runCall(job);
      std::lock_guard<std::mutex> lock(mu);
      running.erase(job.key);
      --active;
      cv.notify_all();
    }
  }

  // Runs one call and answers it, unless the client cancelled it.
  void runCall(const Job& job) {
    const ToolSpec* tool = job.tool;
    Json answer;
    std::optional<std::pair<int, std::string>> protocolError;
    const Json* input = nullptr;
    const Json* output = nullptr;
    try {
      input = &tool->inputSchema.get();
      output = &tool->outputSchema.get();
    } catch (const Error& e) {
      // A schema that cannot be made is the server's failure and is answered as an internal error,
      // without calling the tool.
      protocolError.emplace(kInternalError, "tool " + quote(tool->name) + ": " + e.text());
    }
    if (protocolError) {
      // no schemas to hold the call to
    } else if (auto invalid = Validate(*input, job.args)) {
      // Arguments that do not fit are reported as a tool result with isError, not as a protocol
      // error, and the tool is not run.
      answer = textResult("validating \"arguments\": " + *invalid, true);
    } else {
      try {
        CallResult r = tool->call(job.call->ctx, job.args);
        std::optional<std::string> bad;
        // A tool's own output is held to its schema before anything is sent; a mismatch replaces
        // the result with an internal error.
        if (!output->is_null()) bad = Validate(*output, r.structured);
        if (bad) {
          protocolError.emplace(kInternalError, "validating tool output: " + *bad);
        } else {
          answer = textResult(r.text, false);
          if (!r.structured.is_null()) answer["structuredContent"] = std::move(r.structured);
        }
      } catch (const Error& e) {
        answer = textResult(e.text(), true);
      } catch (const std::exception& e) {
        answer = textResult(e.what(), true);
      }
    }
    bool dropped;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Read under mu, where notification sets it. A cancellation that arrives after this point no
      // longer holds back the answer.
      dropped = job.call->cancelled;
    }
    if (dropped) return;
    if (protocolError) {
      fail(job.id, protocolError->first, protocolError->second);
    } else {
      reply(job.id, std::move(answer));
    }
  }

  // The caller must hold mu, which guards running. It leaves the cancelled flags alone, so these
  // calls are still answered.
  void cancelAll() {
    for (auto& [key, call] : running) call->ctx->cancel();
  }
};

// Returns Eof when input ended and Cancelled when ctx was cancelled, and throws when writing
// failed before input ended. The Server, in and out must stay valid until it returns.
RunEnd Server::run(const Ctx& ctx, std::istream& in, std::ostream& out) {
  // The loop below sees an interrupt and ends the session normally, so the signal handler
  // leaves ending the process to it.
  Context::Watch watching(ctx.get());
  auto s = std::make_shared<Session>();
  s->server = this;
  s->out = &out;
  // The thread gets the line limit by value and the session by shared pointer, so it needs no
  // access to this once the session has stopped.
  std::thread reader([s, &in, maxLine = kMaxLine] { s->readLoop(in, maxLine); });

  std::unique_lock<std::mutex> lock(s->mu);
  bool cancelled = false;
  for (;;) {
    if (ctx->cancelled() || s->writeFailed) {
      cancelled = true;
      break;
    }
    // End of input alone is not enough: calls accepted before it still have to be answered.
    if (s->readerDone && s->active == 0) break;
    // The root context has no way to notify; a short poll keeps an interrupt prompt.
    s->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  s->stopping = true;
  if (cancelled) s->cancelAll();
  // Waits for the reader to leave its current message and for the queue to drain, as both use the
  // Server. Waiting releases mu, which the workers need to finish.
  s->cv.wait(lock, [&] { return !s->handling && s->active == 0; });
  bool eof = s->readerDone;
  lock.unlock();
  {
    std::lock_guard<std::mutex> w(s->writeMu);
    s->stopped = true;
  }
  // A reader blocked in a read it cannot leave stays behind; it touches nothing but the
  // input and the shared state once it wakes.
  if (eof) {
    // readerDone is set in the reader's last step, so this join does not wait for input.
    reader.join();
  } else {
    reader.detach();
  }
  if (eof) return RunEnd::Eof;
  if (s->writeFailed) throw Error("writing standard output failed");
  return RunEnd::Cancelled;
}

}  // namespace trevok::mcp
