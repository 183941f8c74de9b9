#include "ingest/junit/junit.h"

#include <pugixml.hpp>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/quote.h"
#include "ingest/scan.h"

namespace trevok::ingest::junit {

namespace {

// The name without its namespace prefix ("x:testsuite" -> "testsuite").
std::string_view localName(const char* name) {
  std::string_view s(name);
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == s.size() ||
      s.find(':', colon + 1) != std::string_view::npos) {
    return s;
  }
  return s.substr(colon + 1);
}

// An attribute by local name; when several match, the last one counts.
std::string_view attribute(const pugi::xml_node& n, std::string_view name) {
  std::string_view value;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    if (localName(a.name()) == name) value = a.value();
  }
  return value;
}

// The character data directly inside an element (text and CDATA sections).
void appendText(const pugi::xml_node& n, std::string& out) {
  out += n.value();  // text embedded in the element by parse_embed_pcdata
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    auto t = c.type();
    if (t == pugi::node_pcdata || t == pugi::node_cdata) out += c.value();
  }
}

bool contains(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  // memmem is linear in the worst case, unlike a naive search.
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

std::string_view trimLF(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}


report::Result testCase(const pugi::xml_node& tc, bool packageStyle) {
  report::Result r;
  std::string_view name, classname, time, status;
  for (pugi::xml_attribute a = tc.first_attribute(); a; a = a.next_attribute()) {
    std::string_view n = localName(a.name());
    if (n == "name") name = a.value();
    if (n == "classname") classname = a.value();
    if (n == "time") time = a.value();
    if (n == "status") status = a.value();
  }
  if (packageStyle && !classname.empty() && classname != name) {
    r.Identifier.reserve(classname.size() + 1 + name.size());
    r.Identifier.append(classname).append(1, '.').append(name);
  } else {
    r.Identifier = name;
  }
  r.Status = report::Passed;
  double seconds = 0;
  if (parseDecimal(time, seconds)) r.DurationMS = durationMS(seconds);

  // The texts are only read for a failed test: most test cases pass.
  bool failed = false, skipped = false;
  for (pugi::xml_node c = tc.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view n = localName(c.name());
    if (n == "failure" || n == "error") failed = true;
    if (n == "skipped") skipped = true;
  }
  if (!failed) {
    // GoogleTest writes disabled tests as status="notrun", CTest as status="disabled",
    // both without a <skipped> child: such a test never ran and must not read as passed.
    if (skipped || status == "notrun" || status == "disabled") r.Status = report::Skipped;
    return r;
  }
  r.Status = report::Failed;
  std::string body;
  for (std::string_view kind : {"failure", "error"}) {
    for (pugi::xml_node p = tc.first_child(); p; p = p.next_sibling()) {
      if (p.type() != pugi::node_element || localName(p.name()) != kind) continue;
      std::string_view message = attribute(p, "message");
      body.clear();
      appendText(p, body);
      if (!message.empty() && !contains(body, message)) {
        r.Output.append(message).append(1, '\n');
      }
      std::string_view trimmed = trimLF(body);
      if (!trimmed.empty()) r.Output.append(trimmed).append(1, '\n');
    }
  }
  std::string out, err;
  for (pugi::xml_node c = tc.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view n = localName(c.name());
    if (n == "system-out") appendText(c, out);
    if (n == "system-err") appendText(c, err);
  }
  for (auto [label, text] : {std::pair<std::string_view, std::string_view>{"stdout", out},
                             {"stderr", err}}) {
    std::string_view t = trimSpace(text);
    if (t.empty()) continue;
    r.Output.append("--- ").append(label).append(" ---\n").append(t).append(1, '\n');
  }
  return r;
}

// The character encoding named by the XML declaration, if any.
std::string_view declaredEncoding(std::string_view data) {
  data = skipBOM(data);
  if (data.size() < 6 || data.compare(0, 5, "<?xml") != 0) return {};
  char c = data[5];
  if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n')) return {};
  size_t end = data.find("?>");
  std::string_view decl = data.substr(0, end);
  size_t at = decl.find("encoding");
  while (at != std::string_view::npos) {
    size_t i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' ||
                               decl[i] == '\n')) {
      ++i;
    }
    if (i < decl.size() && decl[i] == '=') {
      ++i;
      while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' ||
                                 decl[i] == '\n')) {
        ++i;
      }
      if (i < decl.size() && (decl[i] == '"' || decl[i] == '\'')) {
        size_t close = decl.find(decl[i], i + 1);
        if (close != std::string_view::npos) return decl.substr(i + 1, close - i - 1);
      }
      return {};
    }
    at = decl.find("encoding", at + 8);
  }
  return {};
}

}  // namespace

report::Report Parse(Buffer&& data, bool packageStyle) {
  std::string_view enc = declaredEncoding(data.view());
  if (!enc.empty() && !equalFoldASCII(enc, "utf-8")) {
    // No character set conversion is done: the text would be misread.
    throw Error("xml: encoding " + quote(enc) + " declared, only UTF-8 is supported");
  }
  pugi::xml_document doc;
  // Attribute values keep their line breaks; text that is only white space is kept when
  // it is an element's only content (a body of blanks).
  unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                     pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
  pugi::xml_parse_result res =
      doc.load_buffer_inplace(data.data(), data.size(), options, pugi::encoding_utf8);
  if (!res) {
    // Parsing in place has changed the bytes before the error, so the position is given
    // as a byte offset rather than a line.
    throw Error("XML syntax error at byte " + std::to_string(res.offset) + ": " +
                res.description());
  }
  pugi::xml_node root;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      root = n;
      break;
    }
  }
  if (!root) throw Error("XML syntax error: no root element");
  std::string_view rootName = localName(root.name());
  if (rootName != "testsuites" && rootName != "testsuite") {
    throw Error("root element is <" + std::string(rootName) +
                ">, want <testsuites> or <testsuite>");
  }
  // Suites nest without limit, so the walk keeps its own stack: first a suite's own test
  // cases, then its nested suites, in document order. Each test case is read as soon as it
  // is met, while its bytes are in the cache; results are kept in blocks so that no
  // growing list is ever copied, and put into one list at the end.
  std::vector<std::vector<report::Result>> blocks(1);
  constexpr size_t kBlock = 16384;
  blocks.back().reserve(kBlock);
  size_t total = 0;
  std::vector<pugi::xml_node> stack{root};
  std::vector<pugi::xml_node> nested;
  while (!stack.empty()) {
    pugi::xml_node suite = stack.back();
    stack.pop_back();
    nested.clear();
    for (pugi::xml_node c = suite.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      std::string_view n = localName(c.name());
      if (n == "testcase") {
        if (blocks.back().size() == kBlock) {
          blocks.emplace_back();
          blocks.back().reserve(kBlock);
        }
        blocks.back().push_back(testCase(c, packageStyle));
        ++total;
      } else if (n == "testsuite") {
        nested.push_back(c);
      }
    }
    stack.insert(stack.end(), nested.rbegin(), nested.rend());
  }
  // The tree and the document it points into go before the one list is made.
  doc.reset();
  { Buffer spent = std::move(data); }
  report::Report rep;
  rep.Results.reserve(total);
  for (auto& b : blocks) {
    std::move(b.begin(), b.end(), std::back_inserter(rep.Results));
    std::vector<report::Result>().swap(b);
  }
  return rep;
}

report::Report Parse(std::string_view data, bool packageStyle) {
  return Parse(Buffer(data), packageStyle);
}

report::Report Parse(std::istream& in, bool packageStyle) { return Parse(ReadAll(in), packageStyle); }

}  // namespace trevok::ingest::junit
