// Small UTF-8 helpers shared by the writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trevok::utf8 {

// Decodes one code point at s[i]. Returns the code point and sets len to the bytes used;
// an invalid or truncated sequence gives -1 with len 1.
int decode(std::string_view s, size_t i, size_t& len);

// Number of code points; each invalid byte counts as one.
size_t count(std::string_view s);

// The length of the leading run of ASCII bytes (all of s when it is ASCII).
size_t asciiPrefix(std::string_view s);

// Columns a terminal gives the text: two for East Asian wide and fullwidth characters and
// for emoji, none for combining marks and zero-width characters (joiners, variation
// selectors, direction marks), one for everything else, an invalid byte included.
size_t width(std::string_view s);

// Whether s is printable ASCII only (no controls, nothing beyond ASCII) with no two blanks
// side by side.
bool isPlainASCII(std::string_view s);

// Appends the UTF-8 encoding of a code point.
void append(std::string& out, int cp);

// s with every invalid sequence replaced by U+FFFD.
std::string valid(std::string_view s);

// Whether s is well-formed UTF-8.
bool isValid(std::string_view s);

// White space as Go's unicode.IsSpace sees it.
bool isSpace(int cp);

}  // namespace trevok::utf8
