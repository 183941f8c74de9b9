// JUnit XML reports: a <testsuites> or <testsuite> root with test cases, possibly in
// nested suites.
#pragma once

#include <istream>
#include <string_view>

#include "ingest/buffer.h"
#include "ingest/report/report.h"

namespace trevok::ingest::junit {

// With packageStyle, identifiers are "classname.name". The document is read as a stream:
// only the results and the test case being read are held. Reading stops at the end of
// the root element.
report::Report Parse(Buffer&& data, bool packageStyle);
report::Report Parse(std::string_view data, bool packageStyle);
report::Report Parse(std::istream& in, bool packageStyle);

// The same, reading a stream of which `start` holds the first bytes already read, `window`
// bytes at a time. A read error is thrown as ReadFailure.
report::Report parseStream(std::istream& in, Buffer start, bool packageStyle, size_t window = size_t{256} << 10);

}  // namespace trevok::ingest::junit
