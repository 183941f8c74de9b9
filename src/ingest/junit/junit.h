// JUnit XML reports: a <testsuites> or <testsuite> root with test cases, possibly in
// nested suites.
#pragma once

#include <istream>
#include <string_view>

#include "ingest/buffer.h"
#include "ingest/report/report.h"

namespace trevok::ingest::junit {

// With packageStyle, identifiers are "classname.name". The buffer is parsed in place
// (its bytes are changed).
report::Report Parse(Buffer&& data, bool packageStyle);
report::Report Parse(std::string_view data, bool packageStyle);
report::Report Parse(std::istream& in, bool packageStyle);

}  // namespace trevok::ingest::junit
