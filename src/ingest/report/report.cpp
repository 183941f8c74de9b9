/*
 * Decides whether a report failed: error lines count even when no result failed.
 */
#include "ingest/report/report.h"

namespace trevok::ingest::report {

bool Report::Failed() const {
  if (!Errors.empty()) return true;
  for (const auto& r : Results) {
    if (r.Status == report::Failed) return true;
  }
  return false;
}

}  // namespace trevok::ingest::report
