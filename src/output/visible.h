// Text shown to a person (tables, Markdown, messages on standard error) may come from any
// product member, a server or a repository. Control characters in it would act on the
// terminal (retitle it, clear the screen, hide text), so they are shown instead:
//   C0 controls U+0000-U+001F in caret notation ("^[" for ESC, "^@" for NUL), DEL as "^?";
//   C1 controls U+0080-U+009F as "<U+009B>"; a byte 0x80-0x9F that is not part of valid
//   UTF-8 (a C1 control to an 8-bit terminal) as "<9B>". This is how `less` shows them.
// JSON output and byte-for-byte bodies never pass through here.
#pragma once

#include <string>
#include <string_view>

namespace trevok::output {

// The text with every control character in its visible form. With keepLayout, line feeds,
// tabs and a carriage return directly before a line feed stay as they are.
std::string Visible(std::string_view text, bool keepLayout = true);

}  // namespace trevok::output
