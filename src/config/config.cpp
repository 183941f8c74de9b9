/*
 * Reads and writes two JSON settings files, .trevok.json found by walking up from a directory and
 * config.json in the user's directory, and merges them with environment variables and flags.
 * Resolve does the merging: later sources override earlier ones, and the token is looked up once
 * the server is settled. Parsing for both files runs through parseFile, requireObject and
 * stringKey, so that errors carry the file's path. UpdateUser changes the user file under a lock
 * held from load to save. Tokens are keyed by normalised server address, so storing and looking up
 * must normalise alike.
 */
#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/text.h"
#include "client/address.h"
#include "platform/files.h"

namespace trevok::config {

namespace {

using Json = nlohmann::ordered_json;

constexpr size_t settingsFileLimit = size_t{1} << 20;

Json parseFile(const std::string& path, const std::string& data) {
  try {
    return Json::parse(data);
  } catch (const nlohmann::json::exception& e) {
    throw Error::wrap(Error(jsonErrorText(e)), path + ": ");
  }
}

// An absent key and a null both read as "", so callers cannot tell unset from empty. Another type
// throws: {"server": 5} gives "json: cannot unmarshal number into field server of type string".
std::string stringKey(const std::string& path, const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return "";
  if (!it->is_string()) {
    throw Error::wrap(
        Error(std::string("json: cannot unmarshal ") + it->type_name() + " into field " + key + " of type string"),
        path + ": ");
  }
  return it->get<std::string>();
}

// A null counts as an empty object, so a file holding just null sets nothing. An empty file is
// different: it is not JSON and already fails in parseFile.
Json requireObject(const std::string& path, const Json& j, const std::string& what) {
  if (j.is_null()) return Json::object();
  if (!j.is_object()) {
    throw Error::wrap(Error(std::string("json: cannot unmarshal ") + j.type_name() + " into " + what), path + ": ");
  }
  return j;
}

// lstat does not follow links, and the type is not looked at: a .git that is a file or a dangling
// link counts too.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string jsonErrorText(const std::exception& e) {
  std::string what = text::jsonErrorText(e);
  // The parser quotes the bytes it stopped at (in a user file: a token). Its texts before
  // that quote are fixed ones, with the line and column.
  if (dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
    if (auto quoted = what.find("; last read: "); quoted != std::string::npos) what.resize(quoted);
    return what;
  }
  // The library's text for a number too large repeats the digits from the file, so a fixed phrase
  // replaces it.
  if (dynamic_cast<const nlohmann::json::out_of_range*>(&e)) return "number out of range";
  return what;
}

// An empty path means cwd itself. If the result is still relative, the process's working directory
// goes in front, since the upward searches need an absolute path to climb.
std::string absPath(const std::string& cwd, const std::string& path) {
  std::string p = path.empty() ? cwd : platform::joinPath(cwd, path);
  if (p.empty() || p[0] != '/') {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) throw Error(std::string("getwd: ") + std::strerror(errno));
    p = platform::joinPath(buf, p);
  }
  return platform::cleanPath(p);
}

// The nearest file wins and is not merged with those above it. From /a/b the search tries /a/b, /a
// and then /. A malformed file throws instead of letting the search go on.
std::optional<std::pair<std::string, Repo>> FindRepo(const std::string& start) {
  std::string dir = absPath(start, "");
  for (;;) {
    std::string path = platform::joinPath(dir, ".trevok.json");
    bool missing = false;
    std::string data = platform::readRegularFile(path, settingsFileLimit, &missing);
    if (!missing) {
      Json j = requireObject(path, parseFile(path, data), "config.Repo");
      return std::make_pair(path, Repo{stringKey(path, j, "server"), stringKey(path, j, "product")});
    }
    std::string parent = platform::dirName(dir);
    // The root is its own parent, which ends the climb.
    if (parent == dir) return std::nullopt;
    dir = parent;
  }
}

// Falls back where FindRepo would throw: a start that cannot be made absolute is returned as
// given, and without a .git above it the result is the absolute start, not the filesystem root.
std::string FindRepoRoot(const std::string& start) {
  std::string abs;
  try {
    abs = absPath(start, "");
  } catch (const Error&) {
    return start;
  }
  for (std::string dir = abs;;) {
    if (exists(platform::joinPath(dir, ".git"))) return dir;
    std::string parent = platform::dirName(dir);
    if (parent == dir) return abs;
    dir = parent;
  }
}

std::string RepoJSON(const Repo& repo) {
  Json j = Json::object();
  if (!repo.server.empty()) j["server"] = repo.server;
  if (!repo.product.empty()) j["product"] = repo.product;
  // The replace handler writes invalid UTF-8 as U+FFFD, where the default would throw.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void WriteRepo(const std::string& path, const Repo& repo) { platform::replaceFile(path, RepoJSON(repo), 0644); }

// TREVOK_CONFIG_DIR is used exactly as given; the other two get "trevok" appended, so HOME=/home/u
// gives /home/u/.config/trevok. A relative XDG_CONFIG_HOME is an error, not a reason to try HOME.
std::string UserDir(const Getenv& getenv) {
  std::string dir = getenv("TREVOK_CONFIG_DIR");
  if (!dir.empty()) return dir;
  std::string base = getenv("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = getenv("HOME");
    if (home.empty()) {
      throw Error::wrapf(Error("neither $XDG_CONFIG_HOME nor $HOME are defined"),
                         "locate user config directory: %w (set TREVOK_CONFIG_DIR)");
    }
    base = platform::joinPath(home, ".config");
  } else if (base[0] != '/') {
    throw Error::wrapf(Error("path in $XDG_CONFIG_HOME is relative"),
                       "locate user config directory: %w (set TREVOK_CONFIG_DIR)");
  }
  return platform::joinPath(base, "trevok");
}

std::string UserFile(const Getenv& getenv) { return platform::joinPath(UserDir(getenv), "config.json"); }

// A missing file gives an empty User, as on a first run. A field added here must be added to
// SaveUser too, because UpdateUser rewrites the file from the User alone.
User LoadUser(const std::string& path) {
  bool missing = false;
  std::string data = platform::readRegularFile(path, settingsFileLimit, &missing);
  User u;
  if (missing) return u;
  Json j = requireObject(path, parseFile(path, data), "config.User");
  u.output = stringKey(path, j, "output");
  if (auto it = j.find("servers"); it != j.end()) {
    // Kept in a local because items() refers to the object for the whole loop.
    Json servers = requireObject(path, *it, "field servers of type map[string]*config.ServerCredentials");
    for (auto& [server, creds] : servers.items()) {
      Json c = requireObject(path, creds, "config.ServerCredentials");
      u.servers[server] = ServerCredentials{stringKey(path, c, "token"), stringKey(path, c, "username")};
    }
  }
  return u;
}

// The directory is asked for with 0700 and the file with 0600 because tokens are stored in plain
// text.
void SaveUser(const std::string& path, const User& user) {
  platform::mkdirAll(platform::dirName(path), 0700);
  Json j = Json::object();
  if (!user.servers.empty()) {
    Json servers = Json::object();
    for (const auto& [server, creds] : user.servers) {  // std::map: sorted keys
      Json c = Json::object();
      c["token"] = creds.token;
      if (!creds.username.empty()) c["username"] = creds.username;
      servers[server] = std::move(c);
    }
    j["servers"] = std::move(servers);
  }
  if (!user.output.empty()) j["output"] = user.output;
  platform::writeFileAtomic(path, j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", 0600, ".config-",
                            ".json");
}

// change returns whether to save. On false the file stays untouched, yet the caller still gets the
// User as change left it.
User UpdateUser(const std::string& path, const std::function<bool(User&)>& change) {
  platform::mkdirAll(platform::dirName(path), 0700);
  // Beside the name the program uses, not beside a link's target: every run agrees on it.
  platform::FileLock lock(path + ".lock");
  // Loaded only under the lock: a copy read earlier could lack another run's change, and saving it
  // would undo that change.
  User user = LoadUser(path);
  if (change(user)) SaveUser(path, user);
  return user;
}

// Replaces the whole entry, so an empty username drops one stored before.
void User::SetToken(const std::string& server, const std::string& token, const std::string& username) {
  servers[client::NormalizeServer(server)] = ServerCredentials{token, username};
}

bool User::RemoveToken(const std::string& server) { return servers.erase(client::NormalizeServer(server)) > 0; }

// An address that cannot be normalised has no token, so Resolve does not fail on it here. SetToken
// and RemoveToken let that error through.
std::string User::Token(const std::string& server) const {
  std::string key;
  try {
    key = client::NormalizeServer(server);
  } catch (const Error&) {
    return "";
  }
  auto it = servers.find(key);
  return it == servers.end() ? "" : it->second.token;
}

// Case and surrounding blanks do not matter: " Yes " is true. Other text, "2" or the empty string
// included, is false.
bool Truthy(const std::string& text) {
  std::string t = text::trim(text);
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t == "1" || t == "true" || t == "yes" || t == "on";
}

Settings Resolve(const std::string& cwd, const Getenv& getenv, const std::string& server, const std::string& product,
                 const std::string& output, bool allowHTTP) {
  Settings s;
  s.UserFile = UserFile(getenv);
  s.User = std::make_shared<User>(LoadUser(s.UserFile));
  auto repo = FindRepo(cwd);
  if (repo) s.RepoFile = repo->first;
  s.Output = s.User->output;
  // Skips empty values, so an empty variable never clears an earlier source. With server A in the
  // repository file and TREVOK_SERVER empty, A stays with the file as its source; --server B then
  // replaces both.
  auto set = [](std::string& value, std::string& source, const std::string& v, const std::string& src) {
    if (v.empty()) return;
    value = v;
    source = src;
  };
  if (repo) {
    set(s.Server, s.ServerSource, repo->second.server, s.RepoFile);
    set(s.Product, s.ProductSource, repo->second.product, s.RepoFile);
  }
  set(s.Server, s.ServerSource, getenv("TREVOK_SERVER"), "TREVOK_SERVER");
  set(s.Product, s.ProductSource, getenv("TREVOK_PRODUCT"), "TREVOK_PRODUCT");
  if (std::string o = getenv("TREVOK_OUTPUT"); !o.empty()) s.Output = o;
  set(s.Server, s.ServerSource, server, "--server");
  set(s.Product, s.ProductSource, product, "--product");
  if (!output.empty()) s.Output = output;
  s.AllowHTTP = allowHTTP || Truthy(getenv("TREVOK_ALLOW_HTTP"));
  // A token from the environment wins over a stored one and applies to whichever server was
  // chosen. The stored one must be looked up after the last change to s.Server, or it could belong
  // to a different server.
  if (std::string t = getenv("TREVOK_TOKEN"); !t.empty()) {
    s.Token = t;
    s.TokenSource = "TREVOK_TOKEN";
  } else if (!s.Server.empty()) {
    std::string stored = s.User->Token(s.Server);
    if (!stored.empty()) {
      s.Token = stored;
      s.TokenSource = s.UserFile;
    }
  }
  return s;
}

}  // namespace trevok::config
