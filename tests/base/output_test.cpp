#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "base/error.h"
#include "output/output.h"
#include "output/visible.h"
#include "render/render.h"

namespace trevok {
namespace {

using output::Json;

TEST(ParseFormatTest, AcceptsAliasesAndRejectsOthers) {
  using F = output::Format;
  struct Case {
    std::string in;
    F want;
  } cases[] = {{"", F::Table},      {"table", F::Table}, {"TEXT", F::Table}, {" Markdown ", F::Markdown},
               {"md", F::Markdown}, {"json", F::JSON},   {" JSON", F::JSON}, {"\ttext\n", F::Table}};
  for (const auto& c : cases) EXPECT_EQ(output::ParseFormat(c.in), c.want) << c.in;
  try {
    output::ParseFormat("yaml");
    FAIL() << "yaml accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "unknown output format \"yaml\" (want table, md or json)");
  }
}

TEST(WriteJSONTest, IndentsKeepsOrderAndDoesNotEscapeHTML) {
  Json v = Json::object();
  v["title"] = "<a> & <b>";
  v["id"] = "x";
  v["empty"] = Json::array();
  v["none"] = nullptr;
  v["nested"] = Json::object({{"k", 1}});
  std::ostringstream out;
  output::WriteJSON(out, v);
  EXPECT_EQ(out.str(),
            "{\n  \"title\": \"<a> & <b>\",\n  \"id\": \"x\",\n  \"empty\": [],\n  \"none\": null,\n"
            "  \"nested\": {\n    \"k\": 1\n  }\n}\n");
}

TEST(WriteJSONTest, InvalidUTF8BecomesReplacementCharacter) {
  std::ostringstream out;
  output::WriteJSON(out, Json("ok\xff\xfe end"));
  EXPECT_EQ(out.str(), "\"ok\xef\xbf\xbd\xef\xbf\xbd end\"\n");
}

// The writer reads exactly as the JSON library's indented form, value kind by value kind:
// nesting and empty containers, escapes and bad UTF-8 in keys and texts, integer limits,
// numbers with a fraction (the library's own form), key order kept.
TEST(WriteJSONTest, IndentedTextMatchesTheLibrary) {
  const Json values[] = {
      Json(nullptr),
      Json(true),
      Json("quote \" \\ \b\f\n\r\t \x01\x7f caf\xc3\xa9 bad \xff end"),
      Json(std::numeric_limits<int64_t>::min()),
      Json(std::numeric_limits<uint64_t>::max()),
      Json(0.1),
      Json(1.0),
      Json(-0.0),
      Json(1e300),
      Json(std::numeric_limits<double>::quiet_NaN()),
      Json::array(),
      Json::object(),
      Json::parse(R"({"z": 1, "a": [[], {}, [1, [2, {"k": null}]], {"x": {"y": []}}], "m": {"": ""}})"),
      Json::object({{"key \"\n\xff", Json::array({"v\x1f", -1, 2.5, false})}, {"caf\xc3\xa9", Json::object()}}),
  };
  for (const auto& v : values) {
    EXPECT_EQ(output::ToJSON(v), v.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  }
}

// Item by item, the array reads exactly as the whole array written at once; enough items
// to cross the writer's flush size, nested values, an empty array and invalid UTF-8.
TEST(WriteJSONTest, ArrayWrittenItemByItemMatchesTheWholeArray) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{2000}}) {
    Json whole = Json::array();
    for (size_t i = 0; i < n; ++i) {
      Json item = Json::object();
      item["id"] = "item-" + std::to_string(i);
      item["tags"] = i % 2 ? Json::array({"a", "b\xff"}) : Json::array();
      item["nested"] = Json::object({{"deep", Json::object({{"n", i}})}, {"none", nullptr}});
      whole.push_back(item);
    }
    std::ostringstream want, got;
    output::WriteJSON(want, whole);
    output::WriteJSONArray(got, n, [&](size_t i) { return whole[i]; });
    EXPECT_EQ(got.str(), want.str()) << n << " items";
  }
}

// Objects written key by key read exactly as the JSON library writes them: escapes,
// control characters, DEL, text beyond ASCII, bad UTF-8, integer limits, no keys.
TEST(WriteJSONTest, ObjectTextMatchesTheLibrary) {
  std::vector<std::string> texts = {"",
                                    "plain",
                                    "quote \" and \\ backslash",
                                    "\b\f\n\r\t",
                                    std::string("nul \0 end", 9),
                                    "\x01\x1f\x7f",
                                    "caf\xc3\xa9 \xe2\x98\xba \xf0\x9f\x98\x80",
                                    "bad \xff\xfe",
                                    "cut \xe2\x98",
                                    "surrogate \xed\xa0\x80",
                                    "overlong \xc0\xaf",
                                    "</script>"};
  // Plain texts are checked sixteen or eight bytes at a time: each byte that needs care, and
  // the bytes next to those that do not, at every place of texts shorter than eight, shorter
  // than sixteen and longer.
  for (const char c : {'"', '\\', '\0', '\x1f', ' ', '!', '\x7f', '\x80', '\xff'}) {
    for (size_t size : {5, 12, 27}) {
      for (size_t at = 0; at < size; ++at) {
        std::string t(size, 'a');
        t[at] = c;
        texts.push_back(t);
      }
    }
  }
  const std::vector<int64_t> numbers = {0, -1, 42, INT64_MIN, INT64_MAX};
  const size_t n = texts.size() + 1;
  auto item = [&](size_t i, auto&& text, auto&& integer, auto&& boolean) {
    if (i == texts.size()) return;  // the last object has no keys
    text("text", texts[i]);
    integer("number", numbers[i % numbers.size()]);
    boolean("flag", i % 2 == 0);
    text("again", texts[(i + 1) % texts.size()]);
  };
  Json whole = Json::array();
  for (size_t i = 0; i < n; ++i) {
    Json o = Json::object();
    item(
        i, [&](const char* k, const std::string& v) { o[k] = v; }, [&](const char* k, int64_t v) { o[k] = v; },
        [&](const char* k, bool v) { o[k] = v; });
    whole.push_back(o);
  }
  // The library's own text, and ours through both of our writers.
  const std::string library = whole.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  std::ostringstream ours, got;
  output::WriteJSON(ours, whole);
  output::WriteJSONObjects(got, n, [&](output::ObjectText& o, size_t i) {
    item(
        i, [&](const char* k, const std::string& v) { o.text(k, v); },
        [&](const char* k, int64_t v) { o.integer(k, v); }, [&](const char* k, bool v) { o.boolean(k, v); });
  });
  EXPECT_EQ(ours.str(), library);
  EXPECT_EQ(got.str(), library);

  std::ostringstream none;
  output::WriteJSONObjects(none, 0, [](output::ObjectText&, size_t) {});
  EXPECT_EQ(none.str(), "[]\n");
}

// A view written with its long list item by item reads exactly as the whole view written at
// once, wherever the list's key stands and however long the list (past one piece of output).
TEST(OutputTest, ObjectWithOneListWrittenItemByItemIsTheWholeText) {
  auto items = [](size_t n) {
    Json list = Json::array();
    for (size_t i = 0; i < n; ++i) {
      list.push_back(
          Json{{"id", "r" + std::to_string(i)}, {"title", "say \"hi\"\n"}, {"priority", i}, {"active", i % 2 == 0}});
    }
    return list;
  };
  for (size_t n : {0, 1, 3, 2000}) {
    for (const char* key : {"first", "middle", "last"}) {
      Json whole = Json::object();
      whole["first"] = Json{{"name", "Ledger"}, {"modes", {"a", "b"}}};
      whole["middle"] = Json::array();
      whole["last"] = Json::object();
      whole[key] = items(n);
      Json rest = whole;
      rest[key] = Json::array();
      std::ostringstream want, got;
      output::WriteJSON(want, whole);
      const Json list = whole[key];
      output::WriteJSONWithObjects(got, rest, key, n, [&](output::ObjectText& o, size_t i) {
        o.text("id", list[i]["id"].get<std::string>());
        o.text("title", list[i]["title"].get<std::string>());
        o.integer("priority", list[i]["priority"].get<int64_t>());
        o.boolean("active", list[i]["active"].get<bool>());
      });
      EXPECT_EQ(got.str(), want.str()) << key << " " << n;
    }
  }
}

TEST(RecordTest, ThreeFormats) {
  std::vector<output::Field> fields{{"Server", "https://h"}, {"Credentials", ""}};
  Json value = {{"server", "https://h"}};
  std::ostringstream table, md, json;
  output::Record(table, output::Format::Table, "Logged in", fields, value);
  output::Record(md, output::Format::Markdown, "Logged in", fields, value);
  output::Record(json, output::Format::JSON, "Logged in", fields, value);
  EXPECT_EQ(table.str(), "Server:       https://h\nCredentials:  -\n");
  EXPECT_EQ(md.str(), "## Logged in\n\n- **Server:** https://h\n- **Credentials:** -\n");
  EXPECT_EQ(json.str(), "{\n  \"server\": \"https://h\"\n}\n");
}

TEST(TableTest, PlainTableAlignsByTerminalColumnsWithoutTrailingBlanks) {
  std::ostringstream out;
  render::table(out, output::Format::Table, "no items", {"id", "title"}, {{"1", "a b"}, {"22", "x"}});
  EXPECT_EQ(out.str(), "ID  TITLE\n1   a b\n22  x\n");

  std::ostringstream accents;
  render::table(accents, output::Format::Table, "", {"name", "", "n"},
                {{"\xc3\xa9t\xc3\xa9", "", "1"}, {"ab", "", "2"}});
  EXPECT_EQ(accents.str(), "NAME    N\n\xc3\xa9t\xc3\xa9     1\nab      2\n");

  // 表格 and the emoji take two columns each, the combining acute none: the second column
  // starts in the same place on every line, in plain tables and in records alike.
  const std::string cjk = "\xe8\xa1\xa8\xe6\xa0\xbc", emoji = "\xf0\x9f\x98\x80", acute = "e\xcc\x81";
  std::ostringstream wide;
  const std::vector<render::Row> rows = {{cjk, "1"}, {emoji + "ab", "2"}, {acute, "3"}};
  render::table(wide, output::Format::Table, "", {"name", "n"}, rows);
  EXPECT_EQ(wide.str(), "NAME  N\n" + cjk + "  1\n" + emoji + "ab  2\n" + acute + "     3\n");
  std::vector<output::Field> fields{{cjk, "a"}, {"Name", "b"}};
  std::ostringstream record;
  output::Record(record, output::Format::Table, "", fields, nullptr);
  EXPECT_EQ(record.str(), cjk + ":  a\nName:  b\n");
}

// A long list's table views its cells instead of copying them: the same text in every
// format, cells put on one line and made visible included.
TEST(TableTest, TableOfViewedCellsIsTheSameTable) {
  const std::vector<render::Row> rows = {{"1", "a b", "é"}, {"22", "a\n  b\tc", "x|y"}, {"3", " p\x01q ", ""}};
  for (auto format : {output::Format::Table, output::Format::Markdown}) {
    for (size_t n : {0, 1, 3}) {
      std::vector<render::Row> copies(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(n));
      std::vector<render::CellRow> views;
      for (const auto& r : copies) views.emplace_back(r.begin(), r.end());
      std::ostringstream want, got;
      render::table(want, format, "none", {"id", "title", "note"}, copies);
      render::tableOfCells(got, format, "none", {"id", "title", "note"}, views);
      EXPECT_EQ(got.str(), want.str()) << n;
    }
  }
}

TEST(TableTest, EmptyTextAndCellCleanUp) {
  std::ostringstream plain, md;
  render::table(plain, output::Format::Table, "no requirements", {"id", "title"}, {});
  render::table(md, output::Format::Markdown, "no requirements", {"id", "title"}, {});
  EXPECT_EQ(plain.str(), "no requirements\n");
  EXPECT_EQ(md.str(), "_no requirements_\n");

  std::ostringstream cells, mdCells;
  render::table(cells, output::Format::Table, "", {"a"}, {{"a\n  b\tc"}});
  render::table(mdCells, output::Format::Markdown, "", {"a", "b"}, {{"x|y", " p\nq "}});
  EXPECT_EQ(cells.str(), "A\na b c\n");
  EXPECT_EQ(mdCells.str(), "| a | b |\n| --- | --- |\n| x\\|y | p q |\n");
}

TEST(AlignTest, RaggedLinesAlignOnlyConsecutiveRuns) {
  EXPECT_EQ(render::align({{"a", "b", "c"}, {"long", "x"}, {"z"}, {"q", "r"}}), "a     b  c\nlong  x\nz\nq  r\n");
}

TEST(RenderTest, OneLineFlagsAndDoc) {
  EXPECT_EQ(render::oneLine("  a \n\n b\t c  "), "a b c");
  EXPECT_EQ(render::oneLine("a\xc2\xa0"
                            "b"),
            "a b");
  EXPECT_EQ(render::mdCell("a|b\nc"), "a\\|b c");
  EXPECT_EQ(render::flags({{"active", true}, {"archived", false}, {"open", true}}), "active,open");

  render::Doc d;
  d.h(2, "FR-1 Title");
  d.kv("Status", "open");
  d.kv("Sprint", "");
  d.gap();
  d.section(3, "Description", "  text \n");
  d.section(3, "Notes", " \n ");
  d.list({"one", "two"});
  d.list({});
  d.table({"id", "title"}, {{"1", "a|b"}});
  d.table({"id"}, {});
  d.text("end\n\n\n");
  EXPECT_EQ(d.str(),
            "## FR-1 Title\n\n- **Status:** open\n\n### Description\n\ntext\n\n### Notes\n\n_none_\n\n"
            "- one\n- two\n\n_none_\n\n| id | title |\n| --- | --- |\n| 1 | a\\|b |\n\n_none_\n\nend\n");
}

// Control characters a terminal would act on are shown, not sent: C0 in caret notation, DEL
// as ^?, C1 code points and stray C1 bytes in angle brackets; layout characters stay
// only where asked for, and a carriage return only before a line feed.
TEST(VisibleTest, ControlCharactersGetAVisibleForm) {
  struct Case {
    std::string in, layout, line;
  } cases[] = {
      {"plain caf\xc3\xa9 \xe2\x98\xba", "plain caf\xc3\xa9 \xe2\x98\xba", "plain caf\xc3\xa9 \xe2\x98\xba"},
      {"\x1b]0;owned\x07title\x1b[2J", "^[]0;owned^Gtitle^[[2J", "^[]0;owned^Gtitle^[[2J"},
      {std::string("nul \0 del \x7f", 11), "nul ^@ del ^?", "nul ^@ del ^?"},
      {"a\nb\tc\r\nd", "a\nb\tc\r\nd", "a^Jb^Ic^M^Jd"},
      {"over\rwrite", "over^Mwrite", "over^Mwrite"},
      {"csi \xc2\x9b"
       "31m nel \xc2\x85 nbsp \xc2\xa0",
       "csi <U+009B>31m nel <U+0085> nbsp \xc2\xa0", "csi <U+009B>31m nel <U+0085> nbsp \xc2\xa0"},
      {"stray \x9b"
       "1m \xff",
       "stray <9B>1m \xff", "stray <9B>1m \xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output::Visible(c.in), c.layout) << c.in;
    EXPECT_EQ(output::Visible(c.in, false), c.line) << c.in;
  }
}

// The shared primitives show what the server sent without letting it act on the terminal,
// and align by what is shown; the JSON form stays exact.
TEST(VisibleTest, TablesPagesAndRecordsShowControls) {
  const std::string evil = "Fix \x1b]0;owned\x07it\x1b[8m";
  std::ostringstream plain, md;
  render::table(plain, output::Format::Table, "", {"id", "title"}, {{"\x1b[1m", evil}, {"22", "x"}});
  EXPECT_EQ(plain.str(), "ID     TITLE\n^[[1m  Fix ^[]0;owned^Git^[[8m\n22     x\n");
  render::table(md, output::Format::Markdown, "", {"title"}, {{evil + "|\xc2\x9b"}});
  EXPECT_EQ(md.str(), "| title |\n| --- |\n| Fix ^[]0;owned^Git^[[8m\\|<U+009B> |\n");

  render::Doc d;
  d.h(1, evil);
  d.kv("Title", evil);
  d.list({evil});
  d.raw("body\r\nline\x08\n");
  d.text("keep\ttabs\nand lines\x7f");
  EXPECT_EQ(d.str(),
            "# Fix ^[]0;owned^Git^[[8m\n\n- **Title:** Fix ^[]0;owned^Git^[[8m\n- Fix ^[]0;owned^Git^[[8m\n\n"
            "body\r\nline^H\nkeep\ttabs\nand lines^?\n");

  std::vector<output::Field> fields{{"User", evil}, {"Server", "https://h"}};
  std::ostringstream table, page, json;
  output::Record(table, output::Format::Table, "Identity", fields, {{"user", evil}});
  output::Record(page, output::Format::Markdown, "Identity", fields, {{"user", evil}});
  output::Record(json, output::Format::JSON, "Identity", fields, {{"user", evil}});
  EXPECT_EQ(table.str(), "User:    Fix ^[]0;owned^Git^[[8m\nServer:  https://h\n");
  EXPECT_EQ(page.str(), "## Identity\n\n- **User:** Fix ^[]0;owned^Git^[[8m\n- **Server:** https://h\n");
  EXPECT_EQ(json.str(), "{\n  \"user\": \"Fix \\u001b]0;owned\\u0007it\\u001b[8m\"\n}\n");
}

}  // namespace
}  // namespace trevok
