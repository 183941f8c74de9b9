// The product's reference lists: vocabulary (categories, statuses), people, plans and the
// structure that other items point to.
#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

// A plain list route: the product list `key` as records of `schema`.
void addList(Router& r, const std::string& path, const char* key, const Schema& schema) {
  r.add("GET", "/products/{p}/" + path, Access::Read,
        [key, &schema](Call& c) { return okList(Store::items(*c.product, key), schema); });
}

// A list filtered by one query key compared exactly with one record key.
void addFilteredList(Router& r, const std::string& path, const char* key, const Schema& schema, const char* queryKey,
                     const char* recordKey) {
  r.add("GET", "/products/{p}/" + path, Access::Read, [=, &schema](Call& c) {
    std::string want = c.query(queryKey);
    ListOut out;
    for (const auto& item : Store::items(*c.product, key))
      if (want.empty() || text(item, recordKey) == want) out.add(item, schema);
    return out.done();
  });
}

}  // namespace

void addReferenceRoutes(Router& r) {
  addFilteredList(r, "categories", "categories", records::Category, "entity_type", "entity_type");
  addFilteredList(r, "statuses", "statuses", records::Status, "entity_type", "entity_type");
  addList(r, "members", "members", records::Member);
  addList(r, "sprints", "sprints", records::Sprint);
  addList(r, "milestones", "milestones", records::Milestone);
  addList(r, "pyramid-levels", "pyramid_levels", records::PyramidLevel);
  addList(r, "runtime-environments", "runtime_environments", records::RuntimeEnvironment);
  addList(r, "components", "components", records::Component);
  addList(r, "capabilities", "capabilities", records::Capability);
  addList(r, "campaigns", "campaigns", records::Campaign);
  addFilteredList(r, "test-cases", "test_cases", records::TestCase, "test_identifier", "test_identifier");

  r.add("GET", "/products/{p}/test-cases/{id}", Access::Read, [](Call& c) {
    json* tc = Store::byId(Store::items(*c.product, "test_cases"), c.param("id"));
    if (!tc) notFound("test case " + c.param("id") + " not found");
    return ok(*tc, records::TestCase);
  });
}

}  // namespace trevok::fake
