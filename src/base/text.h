// Text helpers shared by every layer: ASCII white space and case, joining, replacing, and
// the message of a JSON library error without its prefix.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::text {

// ASCII white space: space, \t, \n, \v, \f, \r.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimSpace(std::string_view s);
inline std::string trim(std::string_view s) { return std::string(trimSpace(s)); }

// ASCII case mapping; other bytes are kept.
std::string lower(std::string_view s);
std::string upper(std::string_view s);
bool equalFold(std::string_view a, std::string_view b);
// Case-insensitive containment; an empty part is in every text.
bool containsFold(std::string_view text, std::string_view part);

std::string join(const std::vector<std::string>& items, std::string_view sep);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);

// Characters that stand unescaped in a URL path: unreserved ones, sub-delimiters, ':', '@'
// and '/'.
bool isPathChar(unsigned char c);
// Appends the "%XX" escape of c (upper-case hexadecimal digits).
void appendPercent(std::string& out, unsigned char c);

// The message of a JSON library exception without its "[json.exception.KIND.ID] " prefix.
std::string jsonErrorText(const std::exception& e);

// Appends a text as a JSON string, quoted and escaped exactly as the JSON library writes it
// (control characters as \u00XX, bytes that are not UTF-8 as U+FFFD): for JSON that is
// written as text straight away rather than built as a value first.
void appendJSONString(std::string& out, std::string_view value);
// Whether appendJSONString writes the text as it stands between its quotes: ASCII without
// control characters, quotes or backslashes, as most texts of a long list are.
bool plainJSONText(std::string_view value);

// The address with its user information ("user:password@") left out, for messages; works
// on text that does not parse as an address as well.
std::string withoutUserInfo(const std::string& url);

}  // namespace trevok::text
