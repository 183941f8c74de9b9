/*
 * Parses command-line flags into variables the caller owns and renders their help text. String,
 * Bool and Int wrap a pointer in a FlagValue and register it through Var, which also notes the
 * default, so a target must hold its default by then and outlive the set. parse calls parseOne
 * until it meets an argument that isn't a flag; each text goes to set(), whose FlagValueError is
 * turned into a FlagError naming the flag. Flags that were set are gathered in actual_, leftover
 * arguments in rest_.
 */
#include "cli/flags.h"

#include <cstdint>

#include "base/quote.h"

namespace trevok::cli {

namespace {

class StringValue : public FlagValue {
 public:
  explicit StringValue(std::string* p) : p_(p) {}
  std::string str() const override { return *p_; }
  void set(const std::string& text) override { *p_ = text; }
  std::string typeName() const override { return "string"; }

 private:
  std::string* p_;
};

class BoolValue : public FlagValue {
 public:
  explicit BoolValue(bool* p) : p_(p) {}
  std::string str() const override { return *p_ ? "true" : "false"; }
  // Takes exactly these spellings, so "yes" and "tRUE" are errors. The target keeps its value when
  // the text is refused.
  void set(const std::string& text) override {
    if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") {
      *p_ = true;
    } else if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") {
      *p_ = false;
    } else {
      throw FlagValueError{"parse error"};
    }
  }
  // Tells parseOne not to take the next argument: "--open false" sets true and leaves "false"
  // over, so switching off needs "--open=false".
  bool isBool() const override { return true; }
  std::string typeName() const override { return ""; }
  std::string zero() const override { return "false"; }

 private:
  bool* p_;
};

class IntValue : public FlagValue {
 public:
  explicit IntValue(long long* p) : p_(p) {}
  std::string str() const override { return std::to_string(*p_); }
  void set(const std::string& text) override { *p_ = parseInt(text); }
  std::string typeName() const override { return "int"; }
  std::string zero() const override { return "0"; }

 private:
  long long* p_;
};

// Setting this bit turns ASCII capitals into small letters but alters other characters too, so the
// result is good just for comparing with letters.
char lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may only separate digits (or follow a base prefix).
bool underscoreOK(std::string s) {
  // The kind of the last character: '^' for the start, '0' for a digit or base prefix, '_' for an
  // underscore, '!' for the rest. "1_000" and "0x_1f" pass; "_1", "1__0" and "1_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s = s.substr(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if ((s[i] >= '0' && s[i] <= '9') || (hex && lower(s[i]) >= 'a' && lower(s[i]) <= 'f')) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

long long parseInt(const std::string& input) {
  const FlagValueError syntax{"parse error"};
  const FlagValueError range{"value out of range"};
  if (input.empty()) throw syntax;
  std::string s = input;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s = s.substr(1);
    if (s.empty()) throw syntax;
  }
  int base = 10;
  // A leading zero selects the base: "0x1f" is 31, "0b101" is 5, "0o17" and "017" are both 15. "0"
  // leaves no digits and yields 0; "08" fails, as 8 is no octal digit.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2, s = s.substr(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8, s = s.substr(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16, s = s.substr(2);
    } else {
      base = 8, s = s.substr(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  // The smallest n whose product with base overflows 64 bits. For base 10 that is
  // 1844674407370955162; one less still fits, and the n1 test catches a final digit above 5.
  const uint64_t cutoff = UINT64_MAX / static_cast<uint64_t>(base) + 1;
  for (char c : s) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = lower(c) - 'a' + 10;
    } else {
      throw syntax;
    }
    if (d >= base) throw syntax;
    if (n >= cutoff) throw range;
    n *= static_cast<uint64_t>(base);
    uint64_t n1 = n + static_cast<uint64_t>(d);
    if (n1 < n) throw range;
    n = n1;
  }
  // Tests input rather than s, which has lost the prefix the underscore rule looks at.
  if (underscores && !underscoreOK(input)) throw syntax;
  const uint64_t limit = uint64_t{1} << 63;
  if (!neg && n >= limit) throw range;
  if (neg && n > limit) throw range;
  // 2^63 has no positive long long, so negating after the cast can't work and the minimum is
  // returned directly.
  if (neg) return n == limit ? INT64_MIN : -static_cast<long long>(n);
  return static_cast<long long>(n);
}

void FlagSet::String(std::string* target, const std::string& name, const std::string& usage) {
  Var(std::make_shared<StringValue>(target), name, usage);
}

void FlagSet::Bool(bool* target, const std::string& name, const std::string& usage) {
  Var(std::make_shared<BoolValue>(target), name, usage);
}

void FlagSet::Int(long long* target, const std::string& name, const std::string& usage) {
  Var(std::make_shared<IntValue>(target), name, usage);
}

void FlagSet::Var(std::shared_ptr<FlagValue> value, const std::string& name, const std::string& usage) {
  // Read before parsing, so it is the default, and before the next line moves value away.
  std::string def = value->str();
  flags_[name] = Flag{name, usage, std::move(value), def};
}

void FlagSet::failf(const std::string& message) {
  *output_ << message << "\n";
  if (usage) usage();
  // Callers rely on failf not returning: parseOne dereferences it right after the unknown-flag
  // branch.
  throw FlagError{message};
}

void FlagSet::parse(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  dashDash_ = false;
  while (parseOne(args)) {
  }
  rest_ = std::move(args);
}

bool FlagSet::parseOne(std::vector<std::string>& args) {
  if (args.empty()) return false;
  const std::string s = args.front();
  // A lone "-" counts as a plain argument. The first plain argument ends the parse, so flags
  // behind it land in rest_ unread.
  if (s.size() < 2 || s[0] != '-') return false;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {
      args.erase(args.begin());
      dashDash_ = true;
      return false;
    }
  }
  std::string name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') failf("bad flag syntax: " + s);
  args.erase(args.begin());
  bool hasValue = false;
  std::string value;
  // Splits at the first equals sign: "title=a=b" gives title and "a=b".
  if (auto eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    hasValue = true;
    name.resize(eq);
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // Reached only when no such flag is registered, so a command may define its own help or h.
    if (name == "help" || name == "h") {
      if (usage) usage();
      throw HelpRequested{};
    }
    failf("flag provided but not defined: -" + name);
  }
  FlagValue& v = *it->second.value;
  if (v.isBool()) {
    if (hasValue) {
      try {
        v.set(value);
      } catch (const FlagValueError& e) {
        failf("invalid boolean value " + quote(value) + " for -" + name + ": " + e.reason);
      }
    } else {
      try {
        v.set("true");
      } catch (const FlagValueError& e) {
        failf("invalid boolean flag " + name + ": " + e.reason);
      }
    }
  } else {
    if (!hasValue && !args.empty()) {
      hasValue = true;
      // Taken whatever it looks like, so "--limit -5" sets -5.
      value = args.front();
      args.erase(args.begin());
    }
    if (!hasValue) failf("flag needs an argument: -" + name);
    try {
      v.set(value);
    } catch (const FlagValueError& e) {
      failf("invalid value " + quote(value) + " for flag -" + name + ": " + e.reason);
    }
  }
  actual_.insert(name);
  return true;
}

std::string FlagSet::defaults() const {
  std::string out;
  for (const auto& [name, f] : flags_) {  // std::map: byte order of names
    std::string b = "  -" + name;
    std::string type = f.value->typeName();
    if (!type.empty()) b += " " + type;
    // A one-letter flag without a type is four characters with its indent and shares the line with
    // its usage; longer ones push the usage to the next line.
    if (b.size() <= 4) {
      b += "\t";
    } else {
      b += "\n    \t";
    }
    for (char c : f.usage) {
      b += c;
      if (c == '\n') b += "    \t";
    }
    if (f.defValue != f.value->zero()) {
      if (type == "string") {
        b += " (default " + quote(f.defValue) + ")";
      } else {
        b += " (default " + f.defValue + ")";
      }
    }
    out += b + "\n";
  }
  return out;
}

std::string ListFlag::str() const {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += items[i];
  }
  return out;
}

void ListFlag::set(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = text.substr(start, comma - start);
    auto b = piece.find_first_not_of(" \t\r\n\v\f");
    if (b != std::string::npos) {
      auto e = piece.find_last_not_of(" \t\r\n\v\f");
      // Appends, so repeating the flag adds up. "a, ,b," adds a and b, since blank pieces are
      // dropped.
      items.push_back(piece.substr(b, e - b + 1));
    }
    start = comma + 1;
  }
}

std::string RepeatedFlag::str() const {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

// Keeps the text whole, commas and blanks included, unlike ListFlag.
void RepeatedFlag::set(const std::string& text) { items.push_back(text); }

}  // namespace trevok::cli
