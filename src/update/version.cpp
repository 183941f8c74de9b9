/*
 * Decides whether a text is a release version and how two texts order. Both entry points go
 * through parse, which cuts the text from the right: build part first, then pre-release, then the
 * three core numbers. Compare weighs the core, then the presence of a pre-release, then its
 * identifiers one by one. A malformed text makes parse return nullopt, which Compare ranks below a
 * version.
 */
#include "update/version.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trevok::update {

namespace {

struct Parsed {
  uint64_t core[3] = {0, 0, 0};
  bool hasPre = false;
  // These views point into the text given to parse, so a Parsed must not outlive that text.
  std::vector<std::string_view> pre;
  bool hasBuild = false;  // a non-empty build part
};

// Keeps empty pieces, so "1..2" gives "1", "" and "2"; callers rely on this to reject stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t i = s.find(sep);
    out.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return out;
    s.remove_prefix(i + 1);
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Non-empty identifiers of letters, digits and '-'.
bool identifiers(std::string_view s, std::vector<std::string_view>* out) {
  for (std::string_view id : split(s, '.')) {
    if (id.empty()) return false;
    for (char c : id) {
      bool ok = isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (out) out->push_back(id);
  }
  return true;
}

bool number(std::string_view s, uint64_t& n) {
  if (s.empty() || !allDigits(s)) return false;
  if (s.size() > 1 && s[0] == '0') return false;
  n = 0;
  for (char c : s) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently and a huge number
    // would pass as a small one.
    if (n > (UINT64_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  return true;
}

std::optional<Parsed> parse(std::string_view v) {
  if (v.empty() || v[0] != 'v') return std::nullopt;
  v.remove_prefix(1);
  Parsed p;
  // The build part must go before the search for '-', since it may hold hyphens itself:
  // "v1.2.3+a-b" has no pre-release.
  if (size_t plus = v.find('+'); plus != std::string_view::npos) {
    std::string_view build = v.substr(plus + 1);
    v = v.substr(0, plus);
    if (!build.empty()) {
      if (!identifiers(build, nullptr)) return std::nullopt;
      p.hasBuild = true;
    }
  }
  if (size_t dash = v.find('-'); dash != std::string_view::npos) {
    p.hasPre = true;
    if (!identifiers(v.substr(dash + 1), &p.pre)) return std::nullopt;
    v = v.substr(0, dash);
  }
  auto core = split(v, '.');
  if (core.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; i++) {
    if (!number(core[i], p.core[i])) return std::nullopt;
  }
  return p;
}

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Numeric identifiers compare as numbers (by length first: no overflow for long ones).
int compareIdentifier(std::string_view a, std::string_view b) {
  bool na = allDigits(a), nb = allDigits(b);
  if (na && nb) {
    auto strip = [](std::string_view s) {
      while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
      return s;
    };
    a = strip(a);
    b = strip(b);
    // Without leading zeros the longer number is the larger: "10" against "9" gives 1, where a
    // byte-wise comparison would give -1.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
  }
  if (na) return -1;
  if (nb) return 1;
  return sign(a.compare(b));
}

}  // namespace

bool Valid(std::string_view v) {
  auto p = parse(v);
  return p && !p->hasBuild;
}

int Compare(std::string_view a, std::string_view b) {
  auto pa = parse(a), pb = parse(b);
  if (!pa && !pb) return sign(a.compare(b));
  if (!pa) return -1;
  if (!pb) return 1;
  for (int i = 0; i < 3; i++) {
    if (pa->core[i] != pb->core[i]) return pa->core[i] < pb->core[i] ? -1 : 1;
  }
  if (!pa->hasPre && !pb->hasPre) return 0;
  // With equal cores the release ranks above its pre-releases: "v1.0.0" is above "v1.0.0-rc".
  if (!pa->hasPre) return 1;
  if (!pb->hasPre) return -1;
  size_t n = std::min(pa->pre.size(), pb->pre.size());
  for (size_t i = 0; i < n; i++) {
    if (int c = compareIdentifier(pa->pre[i], pb->pre[i]); c != 0) return c;
  }
  if (pa->pre.size() == pb->pre.size()) return 0;
  // All shared identifiers are equal, so the shorter list ranks lower: "alpha" comes before
  // "alpha.1".
  return pa->pre.size() < pb->pre.size() ? -1 : 1;
}

}  // namespace trevok::update
