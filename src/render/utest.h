// utest in its human form: the count of parsed tests, then what the server recorded (or
// would record, in a dry run, as a table).
#pragma once

#include <ostream>

#include "views/utest.h"

namespace trevok::render {

void TestRun(std::ostream& out, const ops::UtestView& v);

}  // namespace trevok::render
