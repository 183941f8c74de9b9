// The product structure and a capability in their human forms: the component ->
// capability table, the Markdown tree and the capability page.
#pragma once

#include <ostream>
#include <string>

#include "render/render.h"
#include "views/structure.h"

namespace trevok::render {

// A table in the plain format, the Markdown tree for Markdown.
void Structure(std::ostream& out, output::Format format, const ops::StructureView& s);

// Appends the tree: each component in bold with its capabilities below it, then the
// product-level capabilities.
void structureMD(Doc& d, const ops::StructureView& s);

// A capability's name, then " — " and its description on one line when it has one.
std::string capabilityLine(const ops::CapabilityView& c);

// The page of one capability: Markdown whatever the format.
void Capability(std::ostream& out, const ops::CapabilityDetail& d);

}  // namespace trevok::render
