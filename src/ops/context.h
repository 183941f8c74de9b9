// The product briefing, read at the start of a piece of work.
#pragma once

#include "base/context.h"
#include "views/context.h"

namespace trevok::ops {

class Session;

// Every section in order; the first failing step fails the whole briefing.
ContextView Context(Session& s, const Ctx& ctx);

}  // namespace trevok::ops
