// The agent guide and the line that tags it in an instructions file.
#pragma once

namespace trevok::cli {

extern const char* const agentGuide;
extern const char* const agentGuideMarker;

}  // namespace trevok::cli
