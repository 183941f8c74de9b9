// login, logout and whoami.
#include <istream>

#include "base/text.h"
#include "cli/app.h"
#include "client/address.h"
#include "client/client.h"

namespace trevok::cli {

namespace {

// Turns a malformed address into a usage error. login stores and logout removes under this
// normalized form, so both must go through it to meet at the same entry.
std::string normalized(const std::string& server) {
  try {
    return client::NormalizeServer(server);
  } catch (const Error& e) {
    throw usageErr(e);
  }
}

// Reads the token: without echo from a console, else the first line of standard input.
std::string readToken(App& app, const std::string& server) {
  std::string token;
  // A terminal alone is not enough: without a ReadSecret callback the token is read from standard
  // input as a plain line. The prompt goes to stderr so that stdout carries only the result.
  if (app.io.StdinIsTTY && app.io.ReadSecret) {
    *app.io.Stderr << "Create a token at " << server << "/user/tokens\nPersonal access token: ";
    app.io.Stderr->flush();
    try {
      token = app.io.ReadSecret();
    } catch (const Error& e) {
      *app.io.Stderr << "\n";
      throw usageErr(Error::wrap(e, "read token: "));
    }
    *app.io.Stderr << "\n";
    app.io.Stderr->flush();
  } else {
    std::istream& in = *app.io.Stdin;
    // A last line without a newline still counts as read; this fails when there is no input at
    // all. A blank line gets past here and is caught by the empty check after trimming.
    if (!std::getline(in, token) && token.empty()) throw usageErr("read token from stdin: no input");
  }
  token = text::trim(token);
  if (token.empty()) throw usageErr("empty token");
  return token;
}

// The token is tried against the server before anything is stored, so a rejected one leaves the
// credentials file as it was. The user name saved with it comes from the server's answer, not from
// the user.
Command loginCommand() {
  Command c;
  c.name = "login";
  c.summary = "store a personal access token for the server";
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    if (!args.empty()) throw usageErr("login takes no arguments; the token is read from stdin");
    auto& s = *app.settings;
    if (s.Server.empty())
      throw usageErr("no server configured: pass --server, set TREVOK_SERVER, or add it to .trevok.json");
    std::string server = normalized(s.Server);
    std::string token = readToken(app, server);
    // Uses the token just entered, not the one in the settings, which may be absent or about to be
    // replaced.
    auto api = app.clientFor(server, token, true);
    client::User me;
    try {
      me = api->Me(ctx);
    } catch (const Error& e) {
      // Only a refusal of the token gets this message and exit code 2; other failures, such as an
      // unreachable server, pass through unchanged.
      if (client::IsUnauthorized(e)) {
        throw Error::exit(2, Error("the server rejected the token (invalid, expired or revoked)"));
      }
      throw;
    }
    try {
      // Setting the token in memory first lets an entry that SetToken refuses end as a usage error
      // before the file is touched. UpdateUser's result then replaces this copy.
      s.User->SetToken(server, token, me.Username);
    } catch (const Error& e) {
      throw usageErr(e);
    }
    // The file read at start may be stale by now (another login ran meanwhile): change
    // the file as it stands, under its lock.
    try {
      *s.User = config::UpdateUser(s.UserFile, [&](config::User& u) {
        u.SetToken(server, token, me.Username);
        return true;
      });
    } catch (const Error& e) {
      throw Error::wrap(e, "save credentials: ");
    }
    // The login has already succeeded and been saved, so this only warns that later commands will
    // use the variable instead.
    if (!app.io.Getenv("TREVOK_TOKEN").empty()) {
      *app.io.Stderr << "warning: TREVOK_TOKEN is set and takes precedence over the stored token\n";
      app.io.Stderr->flush();
    }
    Json value = Json::object();
    value["server"] = server;
    value["username"] = me.Username;
    value["credentials_file"] = s.UserFile;
    output::Record(*app.io.Stdout, app.format, "Logged in",
                   {{"Server", server}, {"User", me.Username}, {"Credentials", s.UserFile}}, value);
  };
  return c;
}

// Works on the local file alone: the server is not contacted, and the token is not revoked there.
Command logoutCommand() {
  Command c;
  c.name = "logout";
  c.summary = "remove the stored token for the server";
  c.run = [](const Ctx&, App& app, const Args& args) {
    if (!args.empty()) throw usageErr("logout takes no arguments");
    auto& s = *app.settings;
    if (s.Server.empty()) throw usageErr("no server configured: pass --server or set TREVOK_SERVER");
    std::string server = normalized(s.Server);
    // Nothing stored when the file was read: nothing to write, no lock needed. Otherwise
    // the removal is decided on the file as it stands under its lock.
    bool removed = false;
    if (s.User->servers.count(server) > 0) {
      try {
        *s.User = config::UpdateUser(s.UserFile, [&](config::User& u) {
          // The entry may have gone since the file was read, so the answer from the locked file
          // decides both the callback's result and which message is printed below.
          removed = u.RemoveToken(server);
          return removed;
        });
      } catch (const Error& e) {
        throw Error::wrap(e, "save credentials: ");
      }
    }
    // Having nothing to remove is not an error: the command says so and returns normally.
    if (!removed) {
      *app.io.Stderr << "no stored token for " << server << "\n";
      app.io.Stderr->flush();
      return;
    }
    *app.io.Stderr << "Removed the stored token for " << server
                   << ".\nThe token itself stays valid until you revoke it at " << server << "/user/tokens\n";
    app.io.Stderr->flush();
  };
  return c;
}

Command whoamiCommand() {
  Command c;
  c.name = "whoami";
  c.summary = "show the authenticated user, server and product in effect";
  c.run = [](const Ctx& ctx, App& app, const Args& args) {
    if (!args.empty()) throw usageErr("whoami takes no arguments");
    auto api = app.newClient(true);
    client::User me = api->Me(ctx);
    const auto& s = *app.settings;
    std::string productField;
    // Stays null in the JSON when no product is set or it can't be fetched, while the table still
    // shows the name that was asked for.
    Json product = nullptr;
    if (!s.Product.empty()) {
      try {
        client::Product p = api->Product(ctx, s.Product);
        productField = p.Name + " (" + p.ID + ")";
        product = p;
      } catch (const Error& e) {
        // A wrong or closed product must not hide who the user is, so these two cases become a
        // note in the field. Any other error ends the command before output.
        if (!client::IsNotFound(e) && !client::IsForbidden(e)) throw;
        productField = s.Product + " \u2014 not found or no access";
      }
      productField = withSource(productField, s.ProductSource);
    }
    std::vector<output::Field> fields{
        {"User", me.Username},
        {"Display name", me.DisplayName},
        {"Administrator", yesNo(me.IsAdmin)},
        {"Server", withSource(api->Server(), s.ServerSource)},
        {"Product", productField},
        {"Token from", s.TokenSource},
    };
    // These rows serve the field list only; the JSON gets the same details through me.
    if (me.Token) {
      const auto& t = *me.Token;
      fields.push_back({"Token scopes", t.Scopes.empty() ? "none" : text::join(t.Scopes, " ")});
      fields.push_back({"Token role cap", t.RoleCap.empty() ? "none" : t.RoleCap});
      // An unset list means no restriction and prints "all"; a list that is set but empty prints
      // "none". Merging the two cases would turn no access into full access.
      std::string products = !t.Products ? "all" : t.Products->empty() ? "none" : text::join(*t.Products, ", ");
      fields.push_back({"Token products", products});
    }
    Json value = Json::object();
    value["user"] = me;
    value["server"] = api->Server();
    value["server_from"] = s.ServerSource;
    value["product"] = product;
    value["product_from"] = s.ProductSource;
    value["token_from"] = s.TokenSource;
    output::Record(*app.io.Stdout, app.format, "Identity", fields, value);
  };
  return c;
}

}  // namespace

std::vector<Command> authCommands() { return {loginCommand(), logoutCommand(), whoamiCommand()}; }

}  // namespace trevok::cli
