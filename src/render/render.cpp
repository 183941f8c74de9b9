/*
 * Provides the text tools behind lists and pages: cell cleaning, Markdown tables, aligned plain
 * tables and the Doc builder. Plain tables keep views of the caller's texts and copy only those
 * cells that must change. Doc collects its pieces in one buffer, and control characters are made
 * visible when the buffer is turned into the final string. Both ways of writing flush the stream
 * before checking it.
 */
#include "render/render.h"

#include <algorithm>
#include <deque>

#include "base/text.h"
#include "base/utf8.h"
#include "output/output.h"
#include "output/visible.h"

namespace trevok::render {

namespace {

// Whether oneLine leaves s as it is: ASCII words parted by single blanks. Anything else
// (controls, other white space, text beyond ASCII) takes the full reading.
bool isOneLine(std::string_view s) {
  // The blanks at the ends are tested here, since oneLine would trim them.
  if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) return false;
  return utf8::isPlainASCII(s);
}

}  // namespace

std::string oneLine(const std::string& s) {
  if (isOneLine(s)) return s;
  std::string out;
  out.reserve(s.size());
  bool pendingBlank = false;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    int cp = utf8::decode(s, i, len);
    // Bytes that do not decode give a negative cp and count as text, so they are kept as they are.
    if (cp >= 0 && utf8::isSpace(cp)) {
      // White space is only remembered here and written once text follows. Leading blanks are
      // ignored because out is still empty, and trailing ones are never written: "  a \t b "
      // becomes "a b".
      pendingBlank = !out.empty();
    } else {
      if (pendingBlank) out += ' ';
      pendingBlank = false;
      out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

std::string mdCell(const std::string& s) {
  // White space is collapsed first, so line breaks and tabs turn into blanks before the remaining
  // control characters are made visible.
  std::string one = output::Visible(oneLine(s), false);
  std::string out;
  out.reserve(one.size());
  for (char c : one) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string flags(std::initializer_list<std::pair<std::string, bool>> pairs) {
  std::string out;
  for (const auto& [name, on] : pairs) {
    if (!on) continue;
    if (!out.empty()) out += ',';
    out += name;
  }
  return out;
}

std::string mdTable(const std::string& empty, const Row& headers, const std::vector<Row>& rows) {
  if (rows.empty()) return "_" + empty + "_\n";
  std::string s = "| " + text::join(headers, " | ") + " |\n|";
  // Markdown needs one separator cell per column; two headers give "| --- | --- |".
  for (size_t i = 0; i < headers.size(); ++i) s += " --- |";
  s += "\n";
  for (const auto& row : rows) {
    Row cells;
    cells.reserve(row.size());
    // Only row cells are escaped. Headers go in as given, so they must not contain "|" or line
    // breaks.
    for (const auto& c : row) cells.push_back(mdCell(c));
    s += "| " + text::join(cells, " | ") + " |\n";
  }
  return s;
}

void table(std::ostream& out, output::Format format, const std::string& empty, const Row& headers,
           const std::vector<Row>& rows) {
  if (format == output::Format::Markdown) {
    out << mdTable(empty, headers, rows);
    out.flush();
    output::checkWrite(out);
    return;
  }
  std::vector<CellRow> cells;
  cells.reserve(rows.size());
  // The views point into rows, which outlives the call below.
  for (const auto& row : rows) cells.emplace_back(row.begin(), row.end());
  tableOfCells(out, format, empty, headers, std::move(cells));
}

void tableOfCells(std::ostream& out, output::Format format, const std::string& empty, const Row& headers,
                  std::vector<CellRow> rows) {
  if (format == output::Format::Markdown) {
    std::vector<Row> texts;
    texts.reserve(rows.size());
    for (const auto& row : rows) texts.emplace_back(row.begin(), row.end());
    out << mdTable(empty, headers, texts);
  } else if (rows.empty()) {
    out << empty << '\n';
  } else {
    const Row head = [&] {
      Row h;
      for (const auto& name : headers) h.push_back(text::upper(name));
      return h;
    }();
    // A deque keeps its elements in place when it grows at the end, so views of earlier strings
    // stay valid. In a growing vector the strings would move and the views could dangle.
    std::deque<std::string> made;  // the cells put on one line, which the lines view
    std::vector<CellRow> lines;
    lines.reserve(rows.size() + 1);
    lines.emplace_back(head.begin(), head.end());
    for (auto& row : rows) {
      for (auto& c : row) {
        if (!isOneLine(c)) c = made.emplace_back(output::Visible(oneLine(std::string(c)), false));
      }
      lines.push_back(std::move(row));
    }
    out << output::alignCells(lines);
  }
  // Flushing first lets a failure that was still hidden in the buffer show up in the check.
  out.flush();
  output::checkWrite(out);
}

void Doc::h(int level, const std::string& title) {
  buf_.append(static_cast<size_t>(level), '#');
  buf_ += ' ';
  buf_ += title;
  buf_ += "\n\n";
}

void Doc::text(const std::string& t) {
  auto b = t.find_first_not_of(" \t\r\n\v\f");
  // Text of nothing but white space counts as empty and reads "_none_".
  if (b == std::string::npos) {
    buf_ += "_none_";
  } else {
    auto e = t.find_last_not_of(" \t\r\n\v\f");
    buf_.append(t, b, e - b + 1);
  }
  buf_ += "\n\n";
}

void Doc::section(int level, const std::string& title, const std::string& t) {
  h(level, title);
  text(t);
}

void Doc::kv(const std::string& label, const std::string& value) {
  if (value.empty()) return;
  buf_ += "- **" + label + ":** " + value + "\n";
}

// kv lines end in a single line break, so a blank line is needed to close their list before the
// next block.
void Doc::gap() { buf_ += "\n"; }

void Doc::list(const std::vector<std::string>& items) {
  if (items.empty()) {
    buf_ += "_none_\n\n";
    return;
  }
  for (const auto& item : items) buf_ += "- " + item + "\n";
  buf_ += "\n";
}

void Doc::table(const Row& headers, const std::vector<Row>& rows) {
  buf_ += mdTable("none", headers, rows);
  buf_ += "\n";
}

std::string Doc::str() const {
  // A buffer that is empty or holds only line breaks gives npos, and the result is then one line
  // break.
  auto end = buf_.find_last_not_of('\n');
  // Every piece, raw ones included, may hold text from the server.
  std::string s = end == std::string::npos ? std::string() : output::Visible(std::string_view(buf_).substr(0, end + 1));
  s += '\n';
  return s;
}

void Doc::write(std::ostream& out) const {
  out << str();
  out.flush();
  output::checkWrite(out);
}

}  // namespace trevok::render
