// The calls outside a product: server version, the caller, and the products.
#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

// A restricted token sees only the products it names.
bool visible(const json& user, const json& product) {
  if (!user.contains("token") || !user["token"].is_object()) return true;
  const json& allowed = user["token"]["products"];
  if (!allowed.is_array()) return true;
  return std::find(allowed.begin(), allowed.end(), text(product, "id")) != allowed.end();
}

}  // namespace

void addAccountRoutes(Router& r) {
  r.add("GET", "/version", Access::Public,
        [](Call& c) { return ok(c.store.root()["version"], records::ServerVersion); });

  r.add("GET", "/user/me", Access::Read, [](Call& c) { return ok(*c.user, records::User); });

  r.add("GET", "/products", Access::Read, [](Call& c) {
    ListOut out;
    for (const auto& p : c.store.root()["products"])
      if (visible(*c.user, p)) out.add(p, records::Product);
    return out.done();
  });

  r.add("GET", "/products/{p}", Access::Read, [](Call& c) { return ok(*c.product, records::Product); });
}

}  // namespace trevok::fake
