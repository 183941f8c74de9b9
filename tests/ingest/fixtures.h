// Helpers for the report parser tests: fixture files and compact views of a report.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ingest/report/report.h"
#include "testpaths.h"

namespace trevok::ingest::fixtures {

inline std::string fixture(const std::string& name) {
  std::ifstream f(std::string(TREVOK_TEST_DATA) + "/ingest/" + name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// "status identifier" per result, in report order.
inline std::vector<std::string> outcomes(const report::Report& r) {
  std::vector<std::string> out;
  for (const auto& x : r.Results) out.push_back(x.Status + " " + x.Identifier);
  return out;
}

inline const report::Result* find(const report::Report& r, const std::string& id) {
  for (const auto& x : r.Results) {
    if (x.Identifier == id) return &x;
  }
  return nullptr;
}

}  // namespace trevok::ingest::fixtures
