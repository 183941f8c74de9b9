// The output format, parsed once from the --output flag or its setting.
#pragma once

#include <string>

namespace trevok::output {

enum class Format { Table, Markdown, JSON };

// Trims, lower-cases and maps "", "table", "text" -> Table; "md", "markdown" -> Markdown;
// "json" -> JSON. Anything else throws.
Format ParseFormat(const std::string& text);

}  // namespace trevok::output
