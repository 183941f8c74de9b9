// Argument checks, text flags, data arguments and result output shared by all commands.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/quote.h"
#include "cli/app.h"
#include "platform/files.h"
#include "render/render.h"

namespace trevok::cli {

// Turns parsed flags and positional arguments into the values that commands work with, and prints
// their results. Flag lookups tell a flag that was given from one left at its default, and text
// flags take their value inline, from a file or from standard input by way of App::readData. The
// argument checks throw usage errors, so commands call them before they open a session. On the way
// out, a result goes through emit or emitDeleted, and a raw response body through writeBody, which
// re-indents JSON without rebuilding it. Without a bound flag set, no flag counts as given.
bool FlagsSet::has(std::initializer_list<std::string> names) const {
  if (!fs) return false;
  for (const auto& n : names) {
    if (fs->isSet(n)) return true;
  }
  return false;
}

// Decides by whether the flag was given, not by its value: --parent "" yields an empty string,
// while leaving the flag out yields nullopt.
std::optional<std::string> FlagsSet::optional(const std::string& name, const std::string& value) const {
  if (!has({name})) return std::nullopt;
  return value;
}

// A given --priority 0 comes back as 0, not as nullopt, so a caller can tell it from a flag left
// out.
std::optional<long long> FlagsSet::optionalPriority(long long value) const {
  if (!has({"priority"})) return std::nullopt;
  return value;
}

// Defines a pair of flags: the name "body" gives --body and --body-file. Both write into this
// object, so it must still exist when the flags are parsed.
void TextFlags::bind(FlagSet& fs, const std::string& name, const std::string& help) {
  fs.String(&text, name, help);
  fs.String(&file, name + "-file", "read " + name + " from a file, or - for stdin");
}

// The inline text is returned as it is, so one that starts with "@" stays literal. A file name
// goes through readData with "@" in front, which turns "-" into "@-", standard input.
std::string TextFlags::value(App& app, const std::string& name) const {
  if (!text.empty() && !file.empty()) {
    throw usageErr("--" + name + " and --" + name + "-file are mutually exclusive");
  }
  if (file.empty()) return text;
  try {
    return app.readData("@" + file);
  } catch (const Error& e) {
    throw usageErr(Error::wrap(e, "--" + name + "-file: "));
  }
}

// With neither flag given the result is nullopt and nothing is read; a given but empty text comes
// back as an empty string.
std::optional<std::string> optionalText(const FlagsSet& flags, App& app, const TextFlags& tf, const std::string& name) {
  if (!flags.has({name, name + "-file"})) return std::nullopt;
  return tf.value(app, name);
}

// Takes three forms: "@-" is all of standard input, "@notes.md" is that file relative to io.Cwd,
// and anything else is the data itself. "@-" has to be tested first, or it would be read as a file
// named "-".
std::string App::readData(const std::string& data) {
  if (data == "@-") {
    std::string all((std::istreambuf_iterator<char>(*io.Stdin)), std::istreambuf_iterator<char>());
    if (io.Stdin->bad()) throw Error("read standard input: input error");
    return all;
  }
  if (data.empty() || data[0] != '@') return data;
  return platform::readFile(platform::joinPath(io.Cwd, data.substr(1)));
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Indenting n nested levels takes about n squared bytes (80 KB of brackets would grow to
// gigabytes), so a body nested deeper than this is printed as received.
constexpr int kMaxIndentDepth = 100;

// The end of the string that starts at src[i] (its closing quote).
size_t stringEnd(std::string_view src, size_t i) {
  // A backslash skips two characters, so an escaped quote does not end the string, and an escaped
  // backslash does not hide the quote after it.
  size_t j = i + 1;
  while (j < src.size() && src[j] != '"') j += src[j] == '\\' ? 2 : 1;
  return std::min(j, src.size() - 1);
}

// Counts brackets outside strings: [[1],{"a":"["}] has depth 2, because the bracket inside the
// quotes is skipped with its string.
int nestingDepth(std::string_view src) {
  int depth = 0, deepest = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (c == '"') {
      i = stringEnd(src, i);
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

// Writes valid JSON re-indented with two blanks per level, copying strings byte for byte so
// that keys, order and escapes stay as received. Empty objects and arrays stay "{}"/"[]".
// The text goes out in pieces of about 64 KiB; at most kMaxIndentDepth levels deep, the
// output is at most about 2 * kMaxIndentDepth + 2 times the input.
void writeIndented(std::ostream& out, std::string_view src) {
  std::string buf;
  buf.reserve(size_t{128} * 1024);
  auto spill = [&] {
    out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    buf.clear();
  };
  int depth = 0;
  bool needIndent = false;  // just opened a container; indent before its first element
  auto newline = [&](int d) {
    buf += '\n';
    buf.append(static_cast<size_t>(d) * 2, ' ');
  };
  for (size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (isBlank(c)) continue;
    // A line break after an opening bracket waits until the first element shows up. For
    // {"a":[],"b":[1]} the "[" of a is followed by "]", so it stays "[]", while the 1 in b gets
    // its own line, indented by four blanks.
    if (needIndent && c != ']' && c != '}') {
      needIndent = false;
      newline(depth);
    }
    switch (c) {
      case '"': {
        size_t j = stringEnd(src, i);
        buf.append(src, i, j - i + 1);
        i = j;
        break;
      }
      case '{':
      case '[':
        buf += c;
        ++depth;
        needIndent = true;
        break;
      case '}':
      case ']':
        // Lowered before the line break, so the closing bracket lines up with the line that opened
        // it.
        --depth;
        if (needIndent) {
          needIndent = false;  // empty container
        } else {
          newline(depth);
        }
        buf += c;
        break;
      case ',':
        buf += c;
        newline(depth);
        break;
      case ':': buf += ": "; break;
      default: buf += c;
    }
    // Bounds the memory held for a large body. A single long string is appended whole and can push
    // the buffer past this size before it is written.
    if (buf.size() >= size_t{64} * 1024) spill();
  }
  buf += '\n';
  spill();
}

}  // namespace

// A body of nothing but white space prints nothing, not even a newline. Text that is not JSON, or
// is nested deeper than the limit, goes out trimmed but otherwise unchanged, with one newline.
void writeBody(std::ostream& out, const std::string& body) {
  size_t b = 0, e = body.size();
  while (b < e && std::isspace(static_cast<unsigned char>(body[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(body[e - 1]))) --e;
  if (b == e) return;
  std::string_view trimmed(body.data() + b, e - b);
  // The validity check comes first because the depth count and the indenter match quotes and
  // brackets without checking the syntax.
  if (nlohmann::json::accept(trimmed.begin(), trimmed.end()) && nestingDepth(trimmed) <= kMaxIndentDepth) {
    writeIndented(out, trimmed);
  } else {
    out << trimmed << '\n';
  }
  out.flush();
  output::checkWrite(out);
}

void noArgs(const std::string& command, const Args& args) {
  if (!args.empty()) throw usageErr(command + " takes no arguments");
}

std::string oneArg(const std::string& command, const std::string& synopsis, const Args& args) {
  if (args.size() != 1) throw usageErr("usage: trevok " + command + " " + synopsis);
  return args[0];
}

std::string oneRef(const std::string& command, const Args& args) {
  if (args.size() != 1) throw usageErr("usage: trevok " + command + " <item>");
  return args[0];
}

// Joins the words with single blanks, so the arguments Sign and in give "Sign in" without quotes
// on the command line. No arguments, or blank ones, are a usage error.
std::string joinedRef(const std::string& synopsis, const Args& args) {
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) joined += ' ';
    joined += args[i];
  }
  auto b = joined.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) throw usageErr("usage: trevok " + synopsis);
  auto e = joined.find_last_not_of(" \t\r\n\v\f");
  return joined.substr(b, e - b + 1);
}

void confirmDelete(const std::string& what, bool yes) {
  if (!yes) throw usageErr("deleting " + what + " cannot be undone; pass --yes to confirm");
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

std::string withSource(const std::string& value, const std::string& source) {
  if (value.empty() || source.empty()) return value;
  return value + "  [" + source + "]";
}

// Returns the error for the caller to throw. What is not one of the listed causes is taken as a
// fault of the input and becomes a usage error.
Error usageIfInput(const Error& err) {
  // What the server's answer or an interrupt caused is no fault of the input.
  if (err.find<NotFoundError>() || err.find<APIError>() || err.find<TransportError>() || err.find<DecodeError>() ||
      err.find<Cancelled>()) {
    return err;
  }
  return usageErr(err);
}

Command subCommand(const std::string& name, const std::string& args, const std::string& summary) {
  Command c;
  c.name = name;
  c.args = args;
  c.summary = summary;
  return c;
}

// The first argument is the item and the rest form the status: FR-12 In Review gives "FR-12" and
// "In Review".
std::pair<std::string, std::string> statusArgs(const std::string& command, const Args& args) {
  if (args.size() < 2) throw usageErr("usage: trevok " + command + " <item> <status>");
  std::string status;
  for (size_t i = 1; i < args.size(); ++i) {
    if (i > 1) status += ' ';
    status += args[i];
  }
  return {args[0], status};
}

// For JSON the value is written directly and the callback does not run; for other formats the
// callback gets the format and does the printing.
void App::emit(const Json& value, const std::function<void(std::ostream&, output::Format)>& render) {
  if (format == output::Format::JSON) {
    output::WriteJSON(*io.Stdout, value);
    return;
  }
  render(*io.Stdout, format);
}

void App::emitDeleted(const std::string& kind, const Ref& ref) {
  if (format == output::Format::JSON) {
    output::WriteJSON(*io.Stdout, ref.toJSON());
    return;
  }
  *io.Stdout << "Deleted " << kind << " " << quote(ref.title) << ".\n";
  io.Stdout->flush();
  output::checkWrite(*io.Stdout);
}

}  // namespace trevok::cli
