// The product's structure: components (structural parts) and capabilities (testable
// feature areas), with their input records and operations. Each operation takes the
// session and its one input record and returns its view.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/ref.h"
#include "ops/input.h"
#include "views/linked.h"
#include "views/structure.h"

namespace trevok::ops {

class Session;

// One component by reference.
struct ComponentRef {
  std::string Ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the component: name or ID");
  }
};

// One capability by reference.
struct CapabilityRef {
  std::string Ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the capability: name or ID");
  }
};

struct NewComponent {
  std::string Name{};
  std::string Description{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("name", r.Name, Required, "component name, unique in the product");
    f("description", r.Description, Optional, "Markdown description");
  }
};

// Absent fields are unchanged; a present empty description clears it.
struct ComponentChange {
  std::string Ref{};
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the component: name or ID");
    f("name", r.Name, Optional, "new name");
    f("description", r.Description, Optional, "new Markdown description; empty clears it");
  }
};

struct NewCapability {
  std::string Name{};
  std::string Component{};
  std::string Description{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("name", r.Name, Required, "capability name, unique in the product");
    f("component", r.Component, Optional,
      "component (name or ID) the capability belongs to; omit for a product-level capability");
    f("description", r.Description, Optional, "Markdown description");
  }
};

// Absent fields are unchanged; a present empty component makes it product level.
struct CapabilityChange {
  std::string Ref{};
  std::optional<std::string> Name{};
  std::optional<std::string> Component{};
  std::optional<std::string> Description{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the capability: name or ID");
    f("name", r.Name, Optional, "new name");
    f("component", r.Component, Optional,
      "component (name or ID) to move it to; empty makes it a product-level capability");
    f("description", r.Description, Optional, "new Markdown description; empty clears it");
  }
};

// Requirements and constraints to link to a capability, or unlink from it.
struct CapabilityLinks {
  std::string Capability{};
  std::vector<std::string> Items{};
  bool Unlink = false;  // not serialised: remove the links instead
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("capability", r.Capability, Required, "the capability: name or ID");
    f("items", r.Items, Required, "identifiers of requirements (FR-12) and constraints (AC-3)");
  }
};

StructureView Structure(Session& s, const Ctx& ctx);
// One component of a freshly built structure; NotFoundError when it is not listed.
ComponentView componentView(Session& s, const Ctx& ctx, const std::string& componentID);
CapabilityDetail ShowCapability(Session& s, const Ctx& ctx, const CapabilityRef& in);
ComponentView CreateComponent(Session& s, const Ctx& ctx, const NewComponent& in);
ComponentView UpdateComponent(Session& s, const Ctx& ctx, const ComponentChange& in);
trevok::Ref DeleteComponent(Session& s, const Ctx& ctx, const ComponentRef& in);
CapabilityDetail CreateCapability(Session& s, const Ctx& ctx, const NewCapability& in);
CapabilityDetail UpdateCapability(Session& s, const Ctx& ctx, const CapabilityChange& in);
trevok::Ref DeleteCapability(Session& s, const Ctx& ctx, const CapabilityRef& in);
// Linking leaves an item that is linked already as it is and names it in the result.
Linked<CapabilityDetail> LinkCapability(Session& s, const Ctx& ctx, const CapabilityLinks& in);

}  // namespace trevok::ops
