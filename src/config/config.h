// The repository file .trevok.json, the per-user file with tokens, and the resolution of
// every setting together with the place it came from.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace trevok::config {

using Getenv = std::function<std::string(const std::string&)>;

struct Repo {
  std::string server;
  std::string product;
};

struct ServerCredentials {
  std::string token;
  std::string username;
};

struct User {
  std::map<std::string, ServerCredentials> servers;  // keyed by normalized server address
  std::string output;

  // Stores the token under the normalized server; throws when it does not normalize.
  void SetToken(const std::string& server, const std::string& token, const std::string& username);
  // Removes the entry; false when there was none. Throws when the server does not normalize.
  bool RemoveToken(const std::string& server);
  // The stored token, or "" when none or the server does not normalize.
  std::string Token(const std::string& server) const;
};

struct Settings {
  std::string Server;
  std::string ServerSource;
  std::string Product;
  std::string ProductSource;
  std::string Token;
  std::string TokenSource;
  std::string Output;
  bool AllowHTTP = false;
  std::string RepoFile;
  std::string UserFile;
  std::shared_ptr<config::User> User = std::make_shared<config::User>();
};

// Walks up from start to the first .trevok.json. Returns its path and record, or nullopt.
std::optional<std::pair<std::string, Repo>> FindRepo(const std::string& start);
// The nearest directory holding ".git", or the absolute start directory.
std::string FindRepoRoot(const std::string& start);
// Replaces the file atomically, through a link, keeping an existing file's mode (else 0644).
void WriteRepo(const std::string& path, const Repo& repo);
std::string RepoJSON(const Repo& repo);

std::string UserDir(const Getenv& getenv);
std::string UserFile(const Getenv& getenv);
// Settings files must be regular files (after links) of at most 1 MiB. A parse error
// names the file, line and column, never the content (the user file holds tokens).
User LoadUser(const std::string& path);
// Replaces the user file atomically and owner-only; a link is kept and written through.
void SaveUser(const std::string& path, const User& user);
// Read-modify-write of the user file under an exclusive lock, so that concurrent runs
// (two logins) do not lose each other's changes: the file is read again under the lock,
// changed, and saved unless change returns false. Returns the record as it now stands.
User UpdateUser(const std::string& path, const std::function<bool(User&)>& change);

Settings Resolve(const std::string& cwd, const Getenv& getenv, const std::string& server, const std::string& product,
                 const std::string& output, bool allowHTTP);

// True for "1", "true", "yes", "on" (trimmed, any case).
bool Truthy(const std::string& text);

// The text of a JSON parser's error without the input it quotes.
std::string jsonErrorText(const std::exception& e);

// Makes a path absolute against cwd and cleans "." and ".." segments.
std::string absPath(const std::string& cwd, const std::string& path);

}  // namespace trevok::config
