/*
 * Answers HTTP or HTTPS requests on the loopback address for tests, first from scripted answers
 * and otherwise from a JSON store. start() binds the port and runs the accept loop on its own
 * thread; requests then arrive in Impl::handle on their connection's thread, are logged, and go to
 * answerScripted and, if nothing matches, to answerFromStore. Log, scripts and store each have
 * their own mutex, because the test reads and changes them while requests run. Destruction stops
 * the server and then fails the test if scripted answers were left over.
 */
#include "fake_server/fake_server.h"

#include "base/jsonbytes.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "fake_server/connection.h"
#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"
#include "testpaths.h"

namespace trevok::fake {
namespace {

struct ScriptEntry {
  std::string method;  // upper case, or "*"
  std::vector<std::string> segments;
  bool withQuery = false;
  std::map<std::string, std::string> query;
  Scripted answer;
  int left;  // -1 = unlimited
  int used = 0;
  std::string label;  // "METHOD path" as scripted

  // The reason it counts as unused, or "" when it was used as scripted.
  std::string unused() const {
    if (answer.mayGoUnused) return "";
    // With times 3 and one matching request, left is 2 and the text ends in "2 of 3 answers
    // unused". An unlimited entry has no count to run down, so it needs just one use.
    if (left > 0)
      return label + ": " + std::to_string(left) + " of " + std::to_string(answer.times) + " answers unused";
    if (left < 0 && used == 0) return label + ": never used";
    return "";
  }
};

std::string upper(std::string s) {
  // The cast to unsigned char is required: toupper is undefined for negative values, which a plain
  // char may hold.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string dumpJson(const ojson& value) { return jsonbytes::dump(value); }

std::string errorBody(const std::string& code, const std::string& message) {
  return dumpJson(ojson{{"error", ojson{{"code", code}, {"message", message}}}});
}

// Headers that cpp-httplib adds to every request itself.
bool addedByServer(const std::string& lowerName) {
  return lowerName == "remote_addr" || lowerName == "remote_port" || lowerName == "local_addr" ||
         lowerName == "local_port";
}

bool segmentsMatch(const std::vector<std::string>& pattern, const std::vector<std::string>& segments) {
  if (pattern.size() != segments.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != "*" && pattern[i] != segments[i]) return false;
  return true;
}

}  // namespace

std::string LoggedRequest::line() const { return method + " " + path + (rawQuery.empty() ? "" : "?" + rawQuery); }

// Shared by the test's thread, the listener and the connection threads. The methods take one mutex
// at a time and release it before they wait or call the next step, so there is no lock order to
// keep.
struct FakeServer::Impl {
  Impl(nlohmann::json seed, Options o) : opts(std::move(o)), store(std::move(seed), opts.now) { addAllRoutes(router); }

  // Must stay declared before store: members are initialised in this order, and the store is built
  // from opts.now.
  Options opts;
  mutable std::mutex storeMu;
  Store store;
  Router router;

  std::unique_ptr<ConnectionServer> http;
  std::thread listener;
  int port = 0;
  bool started = false;
  bool stopped = false;

  mutable std::mutex logMu;
  std::vector<LoggedRequest> log;

  mutable std::mutex scriptMu;
  std::vector<ScriptEntry> scripts;
  std::vector<std::string> cleared;  // unused answers dropped by clearScripts

  std::mutex waitMu;
  std::condition_variable waitCv;
  // Guarded by waitMu; set once by stop() to cut short the delays of scripted answers.
  bool stopping = false;

  void handle(const httplib::Request& req, httplib::Response& res);
  bool answerScripted(const LoggedRequest& lr, httplib::Response& res);
  void answerFromStore(const LoggedRequest& lr, httplib::Response& res);
};

void FakeServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  LoggedRequest lr;
  lr.method = req.method;
  auto q = req.target.find('?');
  lr.path = req.target.substr(0, q);
  // The check for npos is needed: npos + 1 wraps to 0, and the whole target would be taken as the
  // query.
  lr.rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
  lr.query = parseQuery(lr.rawQuery);
  for (const auto& [name, value] : req.headers) {
    std::string key = lower(name);
    // The log should show what the client sent. A Content-Length is left out only when the server
    // added it, so a client's own "0" is still recorded.
    if (addedByServer(key) || (key == "content-length" && ConnectionServer::lengthWasAdded())) continue;
    // Names are stored in lower case, and repeated headers are joined into one value: a and then b
    // become "a, b".
    auto [it, inserted] = lr.headers.emplace(key, value);
    if (!inserted) it->second += ", " + value;
  }
  lr.body = req.body;
  lr.connection = ConnectionServer::currentConnection();
  {
    // Logged before an answer is chosen, so dropped and delayed requests appear too. The file is
    // written under the same lock, which keeps its lines whole and in the order of the log, and it
    // is closed again before the answer goes out.
    std::lock_guard lock(logMu);
    log.push_back(lr);
    if (!opts.logFile.empty()) {
      std::ofstream f(opts.logFile, std::ios::app);
      f << lr.line() << '\n';
    }
  }
  // Answers go out uncompressed: cpp-httplib would otherwise brotli-compress large lists at
  // its slowest setting (seconds per megabyte), which no test wants to wait for. The
  // request object is httplib's own, non-const, and only read again to write the answer.
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
  if (answerScripted(lr, res)) return;
  answerFromStore(lr, res);
}

// Returns false when no entry matches, which sends the request on to the store. Entries are tried
// in the order they were scripted and used-up ones are skipped: a 500 with times 1 followed by a
// 200 answers the first request with 500 and the second with 200.
bool FakeServer::Impl::answerScripted(const LoggedRequest& lr, httplib::Response& res) {
  Scripted answer;
  {
    std::lock_guard lock(scriptMu);
    auto segments = splitPath(lr.path);
    ScriptEntry* found = nullptr;
    for (auto& s : scripts) {
      if (s.left == 0) continue;
      if (s.method != "*" && s.method != upper(lr.method)) continue;
      if (!segmentsMatch(s.segments, segments)) continue;
      // A script without a query accepts any query. With one, the parsed maps are compared, so
      // ?a=1&b=2 also matches ?b=2&a=1.
      if (s.withQuery && s.query != lr.query) continue;
      found = &s;
      break;
    }
    if (!found) return false;
    if (found->left > 0) --found->left;
    ++found->used;
    // Copied so that the delay below runs without scriptMu; other requests can be matched
    // meanwhile, and the entry may even be cleared.
    answer = found->answer;
  }
  if (answer.delayMs > 0) {
    std::unique_lock lock(waitMu);
    waitCv.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [this] { return stopping; });
  }
  if (answer.drop) {
    ConnectionServer::dropCurrentConnection();
    // True although nothing was filled in: the request is dealt with, and the store must not act
    // on it.
    return true;
  }
  res.status = answer.status;
  bool typed = false;
  for (const auto& [name, value] : answer.headers) {
    if (lower(name) == "content-type") typed = true;
    res.set_header(name, value);
  }
  // Assigned directly, because set_content would replace a Content-Type given by the script. JSON
  // is assumed only when the script named no type.
  res.body = answer.body;
  if (!typed && !answer.body.empty()) res.set_header("Content-Type", "application/json");
  return true;
}

void FakeServer::Impl::answerFromStore(const LoggedRequest& lr, httplib::Response& res) {
  auto sendError = [&](int status, const std::string& code, const std::string& message) {
    res.status = status;
    res.set_content(errorBody(code, message), "application/json");
  };
  auto segments = splitPath(lr.path);
  if (segments.size() < 2 || segments[0] != "api" || segments[1] != "v1")
    return sendError(404, "not_found", "no endpoint at " + lr.path);
  segments.erase(segments.begin(), segments.begin() + 2);
  // HEAD uses the GET route; the HTTP library leaves out the body when it writes the answer.
  std::string method = upper(lr.method) == "HEAD" ? "GET" : upper(lr.method);

  std::map<std::string, std::string> params;
  bool pathKnown = false;
  const Route* route = router.match(method, segments, params, pathKnown);
  if (!route) {
    // pathKnown separates a known path with the wrong method, 405, from an unknown one, 404.
    if (pathKnown) return sendError(405, "method_not_allowed", lr.method + " is not allowed on " + lr.path);
    return sendError(404, "not_found", "no endpoint " + lr.method + " " + lr.path);
  }

  // Held through the checks and the handler, so a request sees and changes the store as one step.
  // The checks run in a fixed order: token (401), product (404), the token's product list (403),
  // role (403).
  std::lock_guard lock(storeMu);
  Call call{lr, std::move(params), store};
  try {
    if (route->access != Access::Public) {
      auto auth = lr.headers.find("authorization");
      std::string token;
      // "Bearer " is 7 characters long, so the size check asks for at least one more; "bearer abc"
      // gives the token abc, as the scheme's case does not matter.
      if (auth != lr.headers.end() && auth->second.size() > 7 && lower(auth->second.substr(0, 7)) == "bearer ")
        token = auth->second.substr(7);
      call.user = store.userByToken(token);
      if (!call.user) {
        // Set before fail(), because the catch below fills in only the status and the body.
        res.set_header("WWW-Authenticate", "Bearer");
        fail(401, "unauthorized", "missing or invalid token");
      }
    }
    if (call.params.count("p")) {
      call.product = store.product(call.params["p"]);
      if (!call.product) notFound("product " + call.params["p"] + " not found");
      if (call.user && call.user->contains("token") && (*call.user)["token"].is_object()) {
        const json& allowed = (*call.user)["token"]["products"];
        // Only an array restricts the token; without one it works for every product.
        if (allowed.is_array() && std::find(allowed.begin(), allowed.end(), call.params["p"]) == allowed.end())
          forbidden("this token is not valid for product " + call.params["p"]);
      }
      if (call.user && (route->access == Access::Write || route->access == Access::Owner)) {
        std::string role = Store::role(*call.product, *call.user);
        // A viewer is refused on Write routes, and anyone but an owner on Owner routes. Other
        // access levels skip the role check.
        if (role == "viewer" || (route->access == Access::Owner && role != "owner"))
          forbidden("role required: " + std::string(route->access == Access::Owner ? "owner" : "developer"));
      }
    }
    Reply reply = route->handler(call);
    res.status = reply.status;
    if (!reply.body.empty()) res.set_content(std::move(reply.body), "application/json");
  } catch (const ApiFailure& f) {
    sendError(f.status, f.code, f.message);
  } catch (const std::exception& e) {
    sendError(500, "internal", std::string("fake server: ") + e.what());
  }
}

FakeServer::FakeServer(nlohmann::json seed, Options opts)
    : impl_(std::make_unique<Impl>(std::move(seed), std::move(opts))) {}

FakeServer::~FakeServer() {
  // Has to come first: a request still running could use up a script after the list was taken.
  stop();
  auto unused = unusedScripts();
  if (unused.empty()) return;
  std::string list;
  for (const auto& u : unused) list += "\n  " + u;
  ADD_FAILURE() << "fake server: scripted answers left unused (mark one mayGoUnused if that is intended):" << list;
}

void FakeServer::start() {
  auto& m = *impl_;
  if (m.started) return;
  if (m.opts.https) {
    std::string tls = dataDir() + "/tls/";
    m.http = std::make_unique<ConnectionServer>(m.opts.certFile.empty() ? tls + "server.crt" : m.opts.certFile,
                                                m.opts.keyFile.empty() ? tls + "server.key" : m.opts.keyFile);
  } else {
    m.http = std::make_unique<ConnectionServer>();
  }
  auto handler = [&m](const httplib::Request& req, httplib::Response& res) { m.handle(req, res); };
  // Matches every path, newlines included, so that unknown ones are logged and answered by
  // handle() as well. HEAD needs no entry, since the library sends it to the Get handlers.
  const std::string any = "[\\s\\S]*";
  m.http->Get(any, handler);
  m.http->Post(any, handler);
  m.http->Put(any, handler);
  m.http->Patch(any, handler);
  m.http->Delete(any, handler);
  m.http->Options(any, handler);

  if (m.opts.port == 0) {
    // Port 0 lets the system pick a free one. Binding happens on this thread, so the port is known
    // and a failure is thrown to the caller before the listener exists.
    m.port = m.http->bind_to_any_port("127.0.0.1");
    if (m.port <= 0) throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
  } else {
    if (!m.http->bind_to_port("127.0.0.1", m.opts.port))
      throw std::runtime_error("fake server: cannot listen on 127.0.0.1:" + std::to_string(m.opts.port));
    m.port = m.opts.port;
  }
  m.listener = std::thread([&m] { m.http->listen_after_bind(); });
  // stop() only works once the accept loop runs; connections made before are queued.
  while (!m.http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Set last, so that after a failed start stop() returns at once and does not join a thread that
  // never ran. It is not reset by stop(), so a server cannot be started twice.
  m.started = true;
}

void FakeServer::stop() {
  auto& m = *impl_;
  if (!m.started || m.stopped) return;
  m.stopped = true;
  {
    // Without the lock the change could fall between a waiter's check and its sleep, and the
    // notification would be lost.
    std::lock_guard lock(m.waitMu);
    m.stopping = true;
  }
  m.waitCv.notify_all();
  // Before stop(), as idle kept-alive connections would otherwise hold their threads, and with
  // them the join below, until they time out.
  m.http->closeAll();
  m.http->stop();
  m.listener.join();
}

std::string FakeServer::url() const {
  return (impl_->opts.https ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}

int FakeServer::port() const { return impl_->port; }

std::vector<LoggedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->logMu);
  return impl_->log;
}

std::vector<std::string> FakeServer::lines() const {
  std::vector<std::string> out;
  for (const auto& r : requests()) out.push_back(r.line());
  return out;
}

void FakeServer::clearLog() {
  std::lock_guard lock(impl_->logMu);
  impl_->log.clear();
}

int FakeServer::connections() const { return impl_->http ? impl_->http->accepted() : 0; }

void FakeServer::script(const std::string& method, const std::string& path, Scripted answer) {
  ScriptEntry e;
  e.method = method == "*" ? "*" : upper(method);
  auto q = path.find('?');
  std::string p = path.substr(0, q);
  if (q != std::string::npos) {
    e.withQuery = true;
    e.query = parseQuery(path.substr(q + 1));
  }
  e.segments = splitPath(p);
  // The prefix may be left out: /products/p1 and /api/v1/products/p1 script the same endpoint.
  if (e.segments.size() < 2 || e.segments[0] != "api" || e.segments[1] != "v1")
    e.segments.insert(e.segments.begin(), {"api", "v1"});
  // Label and count are read from the answer here, before it is moved into the entry. The path
  // stays as the caller wrote it, for example "GET /products?x=1 (drop)".
  e.label = e.method + " " + path + (answer.drop ? " (drop)" : " (" + std::to_string(answer.status) + ")");
  e.left = answer.times < 0 ? -1 : answer.times;
  e.answer = std::move(answer);
  std::lock_guard lock(impl_->scriptMu);
  impl_->scripts.push_back(std::move(e));
}

// Clearing does not excuse unused answers: their texts move to cleared, and the destructor still
// reports them.
void FakeServer::clearScripts() {
  std::lock_guard lock(impl_->scriptMu);
  for (const auto& e : impl_->scripts)
    if (auto u = e.unused(); !u.empty()) impl_->cleared.push_back(u);
  impl_->scripts.clear();
}

std::vector<std::string> FakeServer::unusedScripts() const {
  std::lock_guard lock(impl_->scriptMu);
  std::vector<std::string> out = impl_->cleared;
  for (const auto& e : impl_->scripts)
    if (auto u = e.unused(); !u.empty()) out.push_back(u);
  return out;
}

// The function runs under storeMu, which is not recursive. It must not call store() or
// withStore(), nor wait for a request that the store answers, or it blocks for good. The store is
// normalised afterwards because the function may change it freely.
void FakeServer::withStore(const std::function<void(nlohmann::json&)>& fn) {
  std::lock_guard lock(impl_->storeMu);
  fn(impl_->store.root());
  impl_->store.normalize();
}

nlohmann::json FakeServer::store() const {
  std::lock_guard lock(impl_->storeMu);
  return impl_->store.root();
}

nlohmann::json FakeServer::loadSeed(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read seed " + file);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off a syntax error gives a discarded value, so bad JSON and JSON that
  // is not an object end in the same message with the file's name.
  json seed = json::parse(text.str(), nullptr, false);
  if (seed.is_discarded() || !seed.is_object()) throw std::runtime_error("seed " + file + " is not a JSON object");
  return seed;
}

// Set by the build: __FILE__ may be relative (ccache rewrites paths below its base_dir).
std::string FakeServer::dataDir() { return TREVOK_FAKE_DATA_DIR; }

std::string FakeServer::testCAFile() { return dataDir() + "/tls/ca.crt"; }

}  // namespace trevok::fake
