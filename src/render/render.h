// Plain tables, Markdown tables and the small Markdown document builder.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/format.h"
#include "output/output.h"

namespace trevok::render {

using Row = std::vector<std::string>;

using output::align;

// A list result: plain aligned table (upper-cased header) or a Markdown table; when there
// are no rows, the empty text alone (between underscores in Markdown).
void table(std::ostream& out, output::Format format, const std::string& empty, const Row& headers,
           const std::vector<Row>& rows);

// The same for a long list: the cells view texts the caller keeps while the table is made.
using CellRow = std::vector<std::string_view>;
void tableOfCells(std::ostream& out, output::Format format, const std::string& empty, const Row& headers,
                  std::vector<CellRow> rows);

// The Markdown table text (with the empty text for no rows).
std::string mdTable(const std::string& empty, const Row& headers, const std::vector<Row>& rows);

// Collapses every run of white space to one blank and trims the ends.
std::string oneLine(const std::string& s);

// oneLine, control characters made visible (output/visible.h), then "|" escaped as "\|".
std::string mdCell(const std::string& s);

// The names whose flag is true, joined by ",".
std::string flags(std::initializer_list<std::pair<std::string, bool>> pairs);

// A Markdown document built in memory and written in one piece.
class Doc {
 public:
  void h(int level, const std::string& title);
  void text(const std::string& t);
  void section(int level, const std::string& title, const std::string& t);
  void kv(const std::string& label, const std::string& value);
  void gap();
  void list(const std::vector<std::string>& items);
  void table(const Row& headers, const std::vector<Row>& rows);
  // Appends text exactly as given, for pieces with a layout of their own.
  void raw(const std::string& t) { buf_ += t; }
  // The buffer with trailing line breaks reduced to exactly one and control characters
  // made visible (output/visible.h).
  std::string str() const;
  void write(std::ostream& out) const;

 private:
  std::string buf_;
};

}  // namespace trevok::render
