/*
 * Renders values as aligned columns, Markdown list items or JSON, and sends them to a stream. Json
 * values go through appendIndented at a depth the caller picks, while ObjectText appends members
 * straight to a buffer. The array writers share writeArray, which gathers item texts in one buffer
 * and passes it on in pieces, so an item must append its complete text before returning. Writers
 * to a stream finish with a flush and then checkWrite, which turns a failed stream into an Error.
 */
#include "output/output.h"

#include "base/error.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/utf8.h"
#include "output/visible.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace trevok::output {

namespace {

template <class Cell>
std::string alignLines(const std::vector<std::vector<Cell>>& lines) {
  // Column c of a line is aligned only when it is not the line's last cell; widths are
  // taken over each run of consecutive lines that have such a cell in that column.
  // Cells are measured once, in terminal columns, so that wide characters (CJK, emoji)
  // and combining marks keep the next column in place; first[i] is where line i's cells
  // start in the flat arrays.
  std::vector<size_t> first(lines.size() + 1, 0);
  size_t maxCols = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    first[i + 1] = first[i] + lines[i].size();
    maxCols = std::max(maxCols, lines[i].size());
  }
  // A line's last cell keeps width 0, which is why the padding steps below must skip it.
  std::vector<size_t> cols(first.back()), width(first.back(), 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t c = 0; c < lines[i].size(); ++c) cols[first[i] + c] = utf8::width(lines[i][c]);
  }
  // Written as c + 1 < maxCols so that no lines, or only empty ones, give no pass instead of
  // wrapping below zero.
  for (size_t c = 0; c + 1 < maxCols; ++c) {
    size_t i = 0;
    while (i < lines.size()) {
      // A line without a padded cell here ends the run, so the lines above and below it are
      // aligned independently.
      if (lines[i].size() <= c + 1) {
        ++i;
        continue;
      }
      size_t j = i, w = 0;
      for (; j < lines.size() && lines[j].size() > c + 1; ++j) w = std::max(w, cols[first[j] + c]);
      // Cells of 4 and 9 columns in one run both get width 11, hence 7 and 2 blanks of padding.
      for (size_t k = i; k < j; ++k) width[first[k] + c] = w + 2;
      i = j;
    }
  }
  size_t total = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t c = 0; c < lines[i].size(); ++c) {
      // Cell sizes are bytes but padding is in columns; the two differ for non-ASCII text. The
      // subtraction cannot wrap, as a padded cell's width is at least its own columns plus 2.
      total += lines[i][c].size() + (c + 1 < lines[i].size() ? width[first[i] + c] - cols[first[i] + c] : 0);
    }
  }
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    for (size_t c = 0; c < l.size(); ++c) {
      out += l[c];
      if (c + 1 < l.size()) out.append(width[first[i] + c] - cols[first[i] + c], ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::string align(const std::vector<std::vector<std::string>>& lines) { return alignLines(lines); }
std::string alignCells(const std::vector<std::vector<std::string_view>>& lines) { return alignLines(lines); }

namespace {

std::string trimLower(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n\v\f");
  // Blank text becomes empty, which ParseFormat takes as Table.
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n\v\f");
  std::string r = s.substr(b, e - b + 1);
  // tolower is undefined for negative values other than EOF, so a byte above 0x7F must become
  // unsigned first.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

Format ParseFormat(const std::string& text) {
  std::string t = trimLower(text);
  if (t.empty() || t == "table" || t == "text") return Format::Table;
  if (t == "md" || t == "markdown") return Format::Markdown;
  if (t == "json") return Format::JSON;
  // Quotes the text as given, before trimming and lower-casing, so the user recognizes it.
  throw Error("unknown output format " + quote(text) + " (want table, md or json)");
}

namespace {

template <class N>
void appendNumber(std::string& out, N n) {
  // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
  // room and its error code needs no look.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, static_cast<size_t>(end - buf));
}

// value's text as the JSON library writes it indented by two spaces, bad UTF-8 replaced,
// at the given depth; put together directly, as the library's writer is slow on the views
// of long lists. Numbers with a fraction are left to the library, whose form they must keep.
void appendIndented(std::string& out, const Json& value, size_t depth) {
  switch (value.type()) {
    case Json::value_t::object:
    case Json::value_t::array: {
      const bool object = value.is_object();
      if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? "{\n" : "[\n";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        // At depth 1 the members get 4 blanks and the closing bracket 2. The opening bracket gets
        // none: the caller has already placed it on its line.
        out.append(2 * (depth + 1), ' ');
        if (object) {
          text::appendJSONString(out, it.key());
          out += ": ";
        }
        appendIndented(out, it.value(), depth + 1);
      }
      out += '\n';
      out.append(2 * depth, ' ');
      out += object ? '}' : ']';
      return;
    }
    case Json::value_t::string: text::appendJSONString(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::number_integer: appendNumber(out, value.get<int64_t>()); return;
    case Json::value_t::number_unsigned: appendNumber(out, value.get<uint64_t>()); return;
    // A number with a fraction fits on one line, so dump does not need the depth.
    default: out += value.dump(2, ' ', false, Json::error_handler_t::replace); return;
  }
}

}  // namespace

std::string ToJSON(const Json& value) {
  std::string s;
  appendIndented(s, value, 0);
  s += '\n';
  return s;
}

void checkWrite(std::ostream& out) {
  if (!out) throw Error("write: output error");
}

void WriteJSON(std::ostream& out, const Json& value) {
  out << ToJSON(value);
  // Flushed before the check, since buffered output may fail only when it is handed on.
  out.flush();
  checkWrite(out);
}

namespace {

// An array as WriteJSON writes it, each item's text appended to the buffer by item(buf, i)
// at the depth of an array element; written out in pieces of about 64 KiB.
void writeArray(std::ostream& out, size_t n, const std::function<void(std::string&, size_t)>& item) {
  // With no items this is already the whole text; the loop is skipped and the last write sends it.
  std::string buf = n == 0 ? "[]\n" : "[\n";
  for (size_t i = 0; i < n; ++i) {
    buf += "  ";
    item(buf, i);
    buf += i + 1 < n ? ",\n" : "\n]\n";
    // Tested only between items, so one large item can make a piece much bigger than 64 KiB.
    if (buf.size() >= size_t{64} * 1024) {
      out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
      buf.clear();
    }
  }
  out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  out.flush();
  // A stream stays failed once a write fails, so one check covers the earlier pieces too.
  checkWrite(out);
}

}  // namespace

void WriteJSONArray(std::ostream& out, size_t n, const std::function<Json(size_t)>& item) {
  // Depth 1 matches the two blanks writeArray puts before each item.
  writeArray(out, n, [&](std::string& buf, size_t i) { appendIndented(buf, item(i), 1); });
}

// Holds a reference to the caller's string, which must outlive this object.
ObjectText::ObjectText(std::string& out, unsigned indent) : out_(out), indent_(indent) { out_ += '{'; }

// The comma goes in front of every key but the first, so no member needs to know whether another
// follows. With indent 2, keys start after 4 blanks.
void ObjectText::key(std::string_view name) {
  if (!empty_) out_ += ',';
  out_ += '\n';
  out_.append(indent_ + 2, ' ');
  out_ += '"';
  out_ += name;  // keys are the program's own plain names
  out_ += "\": ";
  empty_ = false;
}

void ObjectText::text(std::string_view key, std::string_view value) {
  this->key(key);
  // Lookup of a name before :: ignores functions, so this finds the namespace text and not this
  // method.
  text::appendJSONString(out_, value);
}

void ObjectText::integer(std::string_view key, int64_t value) {
  this->key(key);
  out_ += std::to_string(value);
}

void ObjectText::boolean(std::string_view key, bool value) {
  this->key(key);
  out_ += value ? "true" : "false";
}

void ObjectText::end() {
  if (!empty_) {
    out_ += '\n';
    out_.append(indent_, ' ');
  }
  out_ += '}';
}

void WriteJSONObjects(std::ostream& out, size_t n, const std::function<void(ObjectText&, size_t)>& item) {
  writeArray(out, n, [&](std::string& buf, size_t i) {
    ObjectText o(buf, 2);
    item(o, i);
    // Closed here, so an item callback adds members only and must not call end itself.
    o.end();
  });
}

void WriteJSONWithObjects(std::ostream& out, const Json& value, std::string_view key, size_t n,
                          const std::function<void(ObjectText&, size_t)>& item) {
  // Checked before anything is written, so a wrong call leaves the stream untouched.
  if (!value.is_object() || !value.contains(key)) throw std::logic_error("WriteJSONWithObjects: no key to fill");
  // The check above guarantees at least one member, so the "{}" form cannot arise.
  std::string buf = "{\n";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) buf += ",\n";
    first = false;
    buf += "  ";
    text::appendJSONString(buf, it.key());
    buf += ": ";
    if (it.key() != key) {
      appendIndented(buf, it.value(), 1);
    } else if (n == 0) {
      buf += "[]";
    } else {
      buf += "[\n";
      for (size_t i = 0; i < n; ++i) {
        buf += "    ";
        // The array is itself a member, one level deeper than in WriteJSONObjects: items start
        // after 4 blanks, their keys after 6, and the closing bracket after 2.
        ObjectText o(buf, 4);
        item(o, i);
        o.end();
        buf += i + 1 < n ? ",\n" : "\n  ]";
        if (buf.size() >= size_t{64} * 1024) {
          out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
          // Earlier members may leave with this piece too; the rest of the object continues in the
          // emptied buffer.
          buf.clear();
        }
      }
    }
  }
  buf += "\n}\n";
  out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  out.flush();
  checkWrite(out);
}

void Record(std::ostream& out, Format format, const std::string& title, const std::vector<Field>& fields,
            const Json& value) {
  if (format == Format::JSON) {
    // JSON comes from value alone; title and fields are not used.
    WriteJSON(out, value);
    return;
  }
  // An empty value becomes "-", so its line does not look cut off.
  auto shown = [](const std::string& v) { return v.empty() ? std::string("-") : Visible(v); };
  if (format == Format::Markdown) {
    std::string s;
    if (!title.empty()) s += "## " + title + "\n\n";
    for (const auto& f : fields) s += "- **" + f.Label + ":** " + shown(f.Value) + "\n";
    out << s;
  } else {
    std::vector<std::vector<std::string>> lines;
    lines.reserve(fields.size());
    // The colon is part of the padded cell: "ID:" and "Name:" get 4 and 2 blanks, so both values
    // start in the same column.
    for (const auto& f : fields) lines.push_back({f.Label + ":", shown(f.Value)});
    out << align(lines);
  }
  out.flush();
  checkWrite(out);
}

}  // namespace trevok::output
