// Where the tests find their data, the programs under test and the build. The paths are
// compiled into one generated file of the build, not into every test file, so that the
// compiler cache serves the test files of another checkout or build directory as well.
#pragma once

namespace trevok::testpaths {
const char* data();        // tests/data
const char* binary();      // the trevok program
const char* buildDir();    // the build directory
const char* sourceDir();   // the source tree
const char* stampedDir();  // the programs stamped with release versions
}  // namespace trevok::testpaths

#define TREVOK_TEST_DATA (::trevok::testpaths::data())
#define TREVOK_BINARY (::trevok::testpaths::binary())
#define TREVOK_BUILD_DIR (::trevok::testpaths::buildDir())
#define TREVOK_SOURCE_DIR (::trevok::testpaths::sourceDir())
#define TREVOK_STAMPED_DIR (::trevok::testpaths::stampedDir())
#define TREVOK_FAKE_DATA_DIR TREVOK_TEST_DATA
