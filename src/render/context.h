// The product briefing as one Markdown page.
#pragma once

#include <ostream>

#include "views/context.h"

namespace trevok::render {

// Markdown whatever the format; always ends with the next steps.
void Context(std::ostream& out, const ops::ContextView& v);

}  // namespace trevok::render
