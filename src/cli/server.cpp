// Server access for commands: API clients built from the resolved settings.
#include "base/buildinfo.h"
#include "cli/app.h"
#include "client/address.h"
#include "client/client.h"
#include "ops/session.h"
#include "output/visible.h"

#include <utility>

namespace trevok::cli {

// Server and token are parameters, so a caller can use values other than the resolved ones.
// settings may still be null here, in which case plain HTTP is not allowed by option.
std::unique_ptr<client::Client> App::clientFor(const std::string& server, const std::string& token, bool withToken) {
  if (server.empty()) {
    throw usageErr("no server configured: pass --server, set TREVOK_SERVER, or run `trevok init`");
  }
  std::vector<client::Option> options{client::WithUserAgent(buildinfo::userAgent())};
  if (withToken) options.push_back(client::WithToken(token));
  if (settings && settings->AllowHTTP) options.push_back(client::WithAllowHTTP());
  if (io.Wait) options.push_back(client::WithWait(io.Wait));
  std::unique_ptr<client::Client> c;
  try {
    c = std::make_unique<client::Client>(client::Client::New(server, options));
  } catch (const Error& e) {
    // A refused plain HTTP address gets advice on how to permit it; other failures keep their own
    // text. Both become usage errors.
    if (e.find<PlainHTTPRefused>()) throw usageErr(Error::wrapf(e, "%w: pass --allow-http or set TREVOK_ALLOW_HTTP=1"));
    throw usageErr(e);
  }
  // Checked after construction because the message names the server as the client reports it. A
  // bad address is thus reported before a missing token.
  if (withToken && token.empty()) {
    throw usageErr("not logged in to " + c->Server() + ": run `trevok login` or set TREVOK_TOKEN");
  }
  return c;
}

std::unique_ptr<client::Client> App::newClient(bool withToken) {
  // The warning has to be out before a client holding the token exists. It also needs settings, so
  // setup must have run.
  if (withToken) warnTokenDestination();
  return clientFor(settings->Server, settings->Token, withToken);
}

void App::warnTokenDestination() {
  if (warnedTokenDestination) return;
  const auto& s = *settings;
  // Warns just when the token comes from the environment while the repository file chose the
  // server. If the server has another source, or there is no such file, nothing is printed. The
  // flag above limits it to once per App.
  if (s.TokenSource != "TREVOK_TOKEN" || s.RepoFile.empty() || s.ServerSource != s.RepoFile) return;
  warnedTokenDestination = true;
  *io.Stderr << "trevok: warning: sending the token from TREVOK_TOKEN to "
             << output::Visible(client::withoutUserInfo(s.Server)) << ", the server named in "
             << output::Visible(s.RepoFile)
             << ". Set TREVOK_SERVER as well, so that a changed file cannot redirect the token.\n";
  io.Stderr->flush();
}

std::string App::requireProduct() {
  if (settings->Product.empty()) {
    throw usageErr("no product configured: pass --product, set TREVOK_PRODUCT, or run `trevok init`");
  }
  return settings->Product;
}

std::unique_ptr<ops::Session> App::session() {
  // The client comes first, so a missing server or login is reported before a missing product.
  auto api = newClient(true);
  std::string product = requireProduct();
  return std::make_unique<ops::Session>(std::move(api), product);
}

}  // namespace trevok::cli
