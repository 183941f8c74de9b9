// The flag parser: Go-flag syntax, messages and usage listing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace trevok::cli {

// A flag's value. set() throws FlagValueError with the reason on bad input.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  virtual std::string str() const = 0;
  virtual void set(const std::string& text) = 0;
  virtual bool isBool() const { return false; }
  // "string", "int", "" (bool) or "value".
  virtual std::string typeName() const { return "value"; }
  // The text form of the type's zero value, to tell whether a default is worth showing.
  virtual std::string zero() const { return ""; }
};

struct FlagValueError {
  std::string reason;
};

// Raised by parse: help was requested (the usage has been printed).
struct HelpRequested {};
// Raised by parse: a flag error (message and usage have been printed).
struct FlagError {
  std::string message;
};

class FlagSet {
 public:
  explicit FlagSet(std::string name, std::ostream* output) : name_(std::move(name)), output_(output) {}

  const std::string& name() const { return name_; }

  // Defines flags bound to targets; the default is the target's value at this moment.
  void String(std::string* target, const std::string& name, const std::string& usage);
  void Bool(bool* target, const std::string& name, const std::string& usage);
  void Int(long long* target, const std::string& name, const std::string& usage);
  void Var(std::shared_ptr<FlagValue> value, const std::string& name, const std::string& usage);

  // Parses flags up to the first positional argument, a lone "-" or after "--".
  // Throws HelpRequested or FlagError after printing to the output.
  void parse(const std::vector<std::string>& args);

  // What parse left over, and whether the argument before it was "--".
  const std::vector<std::string>& rest() const { return rest_; }
  bool stoppedAtDashDash() const { return dashDash_; }

  bool isSet(const std::string& name) const { return actual_.count(name) > 0; }
  bool defined(const std::string& name) const { return flags_.count(name) > 0; }

  // The flag listing, sorted by name.
  std::string defaults() const;

  // Prints the usage; the run loop installs the printer.
  std::function<void()> usage;

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::shared_ptr<FlagValue> value;
    std::string defValue;
  };
  bool parseOne(std::vector<std::string>& args);
  [[noreturn]] void failf(const std::string& message);

  std::string name_;
  std::ostream* output_;
  std::map<std::string, Flag> flags_;
  std::set<std::string> actual_;
  std::vector<std::string> rest_;
  bool dashDash_ = false;
};

// A list of strings: each occurrence splits at commas, trims and drops empty pieces.
class ListFlag : public FlagValue {
 public:
  std::vector<std::string> items;
  std::string str() const override;
  void set(const std::string& text) override;
};

// A list of strings: each occurrence appends its value unchanged.
class RepeatedFlag : public FlagValue {
 public:
  std::vector<std::string> items;
  std::string str() const override;
  void set(const std::string& text) override;
};

// Parses an integer like Go's strconv.ParseInt(s, 0, 64). Throws FlagValueError with
// "parse error" or "value out of range".
long long parseInt(const std::string& s);

}  // namespace trevok::cli
