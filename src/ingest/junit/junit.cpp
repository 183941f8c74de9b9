#include "ingest/junit/junit.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/quote.h"
#include "ingest/junit/feed.h"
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

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The character encoding named by an XML declaration at the start of `head`, if any;
// `complete` is false while the declaration may still go on past the bytes at hand.
std::string_view declaredEncoding(std::string_view data, bool& complete) {
  complete = true;
  if (data.size() < 6) {
    complete = std::string_view("<?xml ").substr(0, data.size()) != data;
    return {};
  }
  if (data.compare(0, 5, "<?xml") != 0 || !blank(data[5])) return {};
  size_t end = data.find("?>");
  if (end == std::string_view::npos) complete = false;
  std::string_view decl = data.substr(0, end);
  size_t at = decl.find("encoding");
  while (at != std::string_view::npos) {
    size_t i = at + 8;
    while (i < decl.size() && blank(decl[i])) ++i;
    if (i < decl.size() && decl[i] == '=') {
      ++i;
      while (i < decl.size() && blank(decl[i])) ++i;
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

// What an open element is to the reader; anything not read is Other, and so is all
// inside it.
enum class Kind : unsigned char { Suite, TestCase, Failure, Error, Skipped, SystemOut, SystemErr, Other };

struct Problem {
  std::string message;
  std::string body;
};

// The parts of an open test case kept until its end tag.
struct OpenCase {
  report::Result result;
  std::string status;
  bool skipped = false;
  std::vector<Problem> failures, errors;
  std::string out, err;
  void clear() {
    result = report::Result{};
    status.clear();
    skipped = false;
    failures.clear();
    errors.clear();
    out.clear();
    err.clear();
  }
};

// Results of one suite in report order: its own test cases, then what its nested suites
// gave, spliced in as they end (no list is copied however deep the suites nest).
using Segments = std::list<std::vector<report::Result>>;
struct SuiteFrame {
  std::vector<report::Result> own;
  Segments nested;
};

class Reader {
 public:
  explicit Reader(bool packageStyle) : packageStyle_(packageStyle) {
    parser_ = XML_ParserCreate("UTF-8");
    if (parser_ == nullptr) throw Error("XML parser: out of memory");
    // No external entity is ever read (no handler is set), and parameter entities are
    // not parsed; internal entities are expanded within expat's amplification limits.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Reader::onStart, &Reader::onEnd);
    XML_SetCharacterDataHandler(parser_, &Reader::onText);
  }
  ~Reader() { XML_ParserFree(parser_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Feeds bytes of the document; false once the root element has ended (the rest of the
  // input is not read, as a decoder of the first element does not read it).
  bool feed(std::string_view bytes, bool final) {
    if (done_) return false;
    if (!started_) {
      head_.append(bytes);
      if (!startDocument(final)) return true;
      std::string rest = std::move(head_);
      head_.clear();
      return feedDocument(std::string_view(rest).substr(skipped_), final);
    }
    return feedDocument(bytes, final);
  }

  report::Report finish() {
    if (!done_ && !finished_) feed({}, true);
    report::Report rep;
    if (rootOwn_.empty()) {
      rep.Results = std::move(flat_);
      return rep;
    }
    // Test cases directly in the root come before those of its suites.
    rep.Results.reserve(rootOwn_.size() + flat_.size());
    std::move(rootOwn_.begin(), rootOwn_.end(), std::back_inserter(rep.Results));
    std::vector<report::Result>().swap(rootOwn_);
    std::move(flat_.begin(), flat_.end(), std::back_inserter(rep.Results));
    return rep;
  }

 private:
  // Looks at the start of the document once enough of it is at hand: a byte order mark
  // and white space are passed over, then the encoding declared must be UTF-8 (no
  // character set conversion is done). False while more bytes are needed.
  bool startDocument(bool final) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (!final && head_.size() < bom.size() && bom.substr(0, head_.size()) == head_) return false;
    std::string_view data = skipBOM(head_);
    size_t i = 0;
    while (i < data.size() && blank(data[i])) ++i;
    if (i == data.size() && !final) return false;
    bool complete = true;
    std::string_view enc = declaredEncoding(data.substr(i), complete);
    // A declaration is short; one that does not end within 64 KiB is left to the parser.
    if (!complete && !final && data.size() - i < (size_t{64} << 10)) return false;
    if (!enc.empty() && !equalFoldASCII(enc, "utf-8")) {
      throw Error("xml: encoding " + quote(enc) + " declared, only UTF-8 is supported");
    }
    skipped_ = (head_.size() - data.size()) + i;
    started_ = true;
    return true;
  }

  bool feedDocument(std::string_view bytes, bool final) {
    try {
      return feedConverted(bytes, final);
    } catch (const Feed::NulByte& nul) {
      throw Error("XML syntax error at byte " + std::to_string(skipped_ + nul.offset) +
                  ": not well-formed (invalid token)");
    }
  }

  // The bytes are made valid UTF-8 for expat (see feed.h) straight into its buffer.
  bool feedConverted(std::string_view bytes, bool final) {
    while (!bytes.empty() || final) {
      if (feed_.inContent()) {
        if (bytes.empty()) {
          // The input ends inside a CDATA section: expat says so.
          XML_ParseBuffer(parser_, 0, XML_TRUE);
          syntaxError();
        }
        bytes.remove_prefix(feed_.content(bytes, &Reader::onRawText, this));
        continue;
      }
      size_t n = std::min(bytes.size(), kStep);
      void* buf = XML_GetBuffer(parser_, static_cast<int>(Feed::maxOutput(n)));
      if (buf == nullptr) syntaxError();
      size_t used = 0;
      size_t len = feed_.convert(bytes.substr(0, n), final && n == bytes.size(), static_cast<char*>(buf), used);
      bytes.remove_prefix(used);
      bool last = final && bytes.empty() && !feed_.inContent();
      // Before a CDATA section's content is read apart, expat must have reported all that
      // comes before it: it may otherwise put off parsing a token split across chunks
      // until more input comes. Each such parse ends at a section's start, so this costs
      // no parse more than once.
      bool now = feed_.inContent();
      deferReparse(!now);
      XML_Status status = XML_ParseBuffer(parser_, static_cast<int>(len), last);
      deferReparse(true);
      if (status != XML_STATUS_OK) {
        if (failure_) throw *failure_;
        if (done_ && XML_GetErrorCode(parser_) == XML_ERROR_ABORTED) return false;
        syntaxError();
      }
      if (failure_) throw *failure_;
      if (done_) return false;
      // A later error lies at or after where the parser stands now.
      long long at = XML_GetCurrentByteIndex(parser_);
      if (at > 0) feed_.forgetBefore(static_cast<size_t>(at));
      if (last) {
        finished_ = true;
        break;
      }
    }
    return !done_;
  }

  // Expat without deferral parses every buffer at once, which is what off asks for.
  void deferReparse(bool on) {
#ifdef TREVOK_EXPAT_HAS_REPARSE_DEFERRAL
    XML_SetReparseDeferralEnabled(parser_, on ? XML_TRUE : XML_FALSE);
#else
    (void)on;
#endif
  }

  [[noreturn]] void syntaxError() {
    if (failure_) throw *failure_;
    XML_Error code = XML_GetErrorCode(parser_);
    long long at = XML_GetCurrentByteIndex(parser_);
    size_t original = skipped_ + feed_.originalOffset(at < 0 ? 0 : static_cast<size_t>(at));
    const XML_LChar* what = XML_ErrorString(code);
    throw Error("XML syntax error at byte " + std::to_string(original) + ": " +
                (what != nullptr ? what : "unknown error"));
  }

  // The attribute by local name; when several match, the last one counts.
  static const char* attribute(const char** attrs, std::string_view name) {
    const char* value = nullptr;
    for (size_t i = 0; attrs[i] != nullptr; i += 2) {
      if (localName(attrs[i]) == name) value = attrs[i + 1];
    }
    return value;
  }

  static void onStart(void* self, const XML_Char* name, const XML_Char** attrs) {
    static_cast<Reader*>(self)->start(name, attrs);
  }
  static void onEnd(void* self, const XML_Char* name) { static_cast<Reader*>(self)->end(); }
  static void onText(void* self, const XML_Char* s, int len) {
    static_cast<Reader*>(self)->text(std::string_view(s, static_cast<size_t>(len)));
  }

  void start(const char* name, const char** attrs) {
    std::string_view n = localName(name);
    if (stack_.empty()) {
      if (n != "testsuites" && n != "testsuite") {
        // The whole element is read first: a syntax error in it is what is reported.
        badRoot_ = std::string(n);
        stack_.push_back(Kind::Other);
        return;
      }
      stack_.push_back(Kind::Suite);
      suites_.emplace_back();
      return;
    }
    Kind parent = stack_.back();
    Kind k = Kind::Other;
    if (parent == Kind::Suite) {
      if (n == "testcase") {
        k = Kind::TestCase;
        startCase(attrs);
      } else if (n == "testsuite") {
        k = Kind::Suite;
        suites_.emplace_back();
      }
    } else if (parent == Kind::TestCase) {
      if (n == "failure" || n == "error") {
        k = n == "failure" ? Kind::Failure : Kind::Error;
        auto& list = k == Kind::Failure ? case_.failures : case_.errors;
        list.emplace_back();
        if (const char* m = attribute(attrs, "message")) Feed::appendDecoded(list.back().message, m);
      } else if (n == "skipped") {
        k = Kind::Skipped;
        case_.skipped = true;
      } else if (n == "system-out") {
        k = Kind::SystemOut;
      } else if (n == "system-err") {
        k = Kind::SystemErr;
      }
    }
    stack_.push_back(k);
  }

  void startCase(const char** attrs) {
    case_.clear();
    const char *name = "", *classname = "", *time = "", *status = "";
    for (size_t i = 0; attrs[i] != nullptr; i += 2) {
      std::string_view a = localName(attrs[i]);
      if (a == "name") name = attrs[i + 1];
      if (a == "classname") classname = attrs[i + 1];
      if (a == "time") time = attrs[i + 1];
      if (a == "status") status = attrs[i + 1];
    }
    report::Result& r = case_.result;
    if (packageStyle_ && *classname != '\0' && std::strcmp(classname, name) != 0) {
      Feed::appendDecoded(r.Identifier, classname);
      r.Identifier += '.';
    }
    Feed::appendDecoded(r.Identifier, name);
    r.Status = report::Passed;
    double seconds = 0;
    if (parseDecimal(time, seconds)) r.DurationMS = durationMS(seconds);
    case_.status = status;
  }

  void end() {
    Kind k = stack_.back();
    stack_.pop_back();
    if (k == Kind::TestCase) {
      endCase();
    } else if (k == Kind::Suite) {
      SuiteFrame frame = std::move(suites_.back());
      suites_.pop_back();
      if (suites_.empty()) {
        // The root: its suites' results are in flat_ already.
        rootOwn_ = std::move(frame.own);
      } else if (suites_.size() == 1) {
        // A suite in the root: its results go to the one list at once, and its own
        // storage is free for the next suite.
        for (auto& r : frame.own) flat_.push_back(std::move(r));
        for (auto& segment : frame.nested) {
          for (auto& r : segment) flat_.push_back(std::move(r));
        }
      } else {
        Segments done;
        if (!frame.own.empty()) done.push_back(std::move(frame.own));
        done.splice(done.end(), frame.nested);
        suites_.back().nested.splice(suites_.back().nested.end(), done);
      }
    }
    if (stack_.empty()) {
      // The root element has ended: nothing after it is read.
      done_ = true;
      if (!badRoot_.empty()) {
        failure_ = Error("root element is <" + badRoot_ + ">, want <testsuites> or <testsuite>");
      }
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  void endCase() {
    report::Result& r = case_.result;
    bool failed = !case_.failures.empty() || !case_.errors.empty();
    if (!failed) {
      // GoogleTest writes disabled tests as status="notrun", CTest as status="disabled",
      // both without a <skipped> child: such a test never ran and must not read as passed.
      if (case_.skipped || case_.status == "notrun" || case_.status == "disabled") {
        r.Status = report::Skipped;
      }
    } else {
      r.Status = report::Failed;
      for (const auto* list : {&case_.failures, &case_.errors}) {
        for (const Problem& p : *list) {
          if (!p.message.empty() && !contains(p.body, p.message)) {
            r.Output.append(p.message).append(1, '\n');
          }
          std::string_view trimmed = trimLF(p.body);
          if (!trimmed.empty()) r.Output.append(trimmed).append(1, '\n');
        }
      }
      for (auto [label, text] :
           {std::pair<std::string_view, std::string_view>{"stdout", case_.out}, {"stderr", case_.err}}) {
        std::string_view t = trimSpace(text);
        if (t.empty()) continue;
        r.Output.append("--- ").append(label).append(" ---\n").append(t).append(1, '\n');
      }
    }
    suites_.back().own.push_back(std::move(r));
  }

  static void onRawText(void* self, std::string_view s) { static_cast<Reader*>(self)->rawText(s); }

  // Text read apart from the parser, as it stands.
  void rawText(std::string_view s) {
    switch (stack_.empty() ? Kind::Other : stack_.back()) {
      case Kind::Failure: case_.failures.back().body.append(s); break;
      case Kind::Error: case_.errors.back().body.append(s); break;
      case Kind::SystemOut: case_.out.append(s); break;
      case Kind::SystemErr: case_.err.append(s); break;
      default: break;
    }
  }

  void text(std::string_view s) {
    switch (stack_.empty() ? Kind::Other : stack_.back()) {
      case Kind::Failure: Feed::appendDecoded(case_.failures.back().body, s); break;
      case Kind::Error: Feed::appendDecoded(case_.errors.back().body, s); break;
      case Kind::SystemOut: Feed::appendDecoded(case_.out, s); break;
      case Kind::SystemErr: Feed::appendDecoded(case_.err, s); break;
      default: break;
    }
  }

  static constexpr size_t kStep = size_t{64} << 10;

  bool packageStyle_;
  XML_Parser parser_ = nullptr;
  Feed feed_;
  std::string head_;  // the first bytes, until the start has been looked at
  bool started_ = false;
  bool done_ = false;
  bool finished_ = false;  // the end of the input was given
  size_t skipped_ = 0;     // byte order mark and white space before the document
  std::vector<Kind> stack_;
  std::vector<SuiteFrame> suites_;
  std::vector<report::Result> rootOwn_;  // test cases directly in the root element
  std::vector<report::Result> flat_;     // results of the root's suites, in report order
  OpenCase case_;
  std::string badRoot_;
  std::optional<Error> failure_;
};

}  // namespace

report::Report parseStream(std::istream& in, Buffer start, bool packageStyle, size_t window) {
  Reader reader(packageStyle);
  bool more = reader.feed(start.view(), false);
  { Buffer spent = std::move(start); }
  Buffer buf;
  while (more) {
    size_t n = ReadSome(in, buf, window);
    more = reader.feed(buf.view(), n == 0);
    buf.erasePrefix(buf.size());
    if (n == 0) break;
  }
  return reader.finish();
}

report::Report Parse(Buffer&& data, bool packageStyle) {
  Buffer spent = std::move(data);
  return Parse(spent.view(), packageStyle);
}

report::Report Parse(std::string_view data, bool packageStyle) {
  Reader reader(packageStyle);
  reader.feed(data, true);
  return reader.finish();
}

report::Report Parse(std::istream& in, bool packageStyle) {
  try {
    return parseStream(in, Buffer(), packageStyle);
  } catch (const ReadFailure& f) {
    throw f.error;
  }
}

}  // namespace trevok::ingest::junit
