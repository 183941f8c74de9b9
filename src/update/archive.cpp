/*
 * Names release archives, takes one executable out of an archive held in memory, and checks that
 * bytes begin like a program for a given platform. Extract chooses the format from the archive's
 * name, walks the entries under the given limits and returns the first match. It reaches
 * libarchive through a table of function pointers that lib() fills once and later calls share.
 * IsProgramFor stands apart: it reads header bytes itself and needs no library.
 */
#include "update/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <mutex>

#include "base/error.h"
#include "platform/dynlib.h"

namespace trevok::update {

namespace {

// libarchive is opened when an archive is first read, never at start.
struct Archive {
  // Each pointer takes its type from libarchive's header, so the compiler checks calls through the
  // table. decltype does not evaluate its operand and so creates no link-time need for the
  // function.
  decltype(&::archive_read_new) read_new = nullptr;
  decltype(&::archive_read_support_filter_gzip) support_gzip = nullptr;
  decltype(&::archive_read_support_format_tar) support_tar = nullptr;
  decltype(&::archive_read_support_format_zip) support_zip = nullptr;
  decltype(&::archive_read_open_memory) open_memory = nullptr;
  decltype(&::archive_read_next_header) next_header = nullptr;
  decltype(&::archive_read_data) read_data = nullptr;
  decltype(&::archive_read_free) read_free = nullptr;
  decltype(&::archive_error_string) error_string = nullptr;
  decltype(&::archive_entry_pathname) entry_pathname = nullptr;
  decltype(&::archive_entry_filetype) entry_filetype = nullptr;
  decltype(&::archive_entry_size) entry_size = nullptr;
  decltype(&::archive_entry_size_is_set) entry_size_is_set = nullptr;
};

// call_once makes concurrent first callers wait for one load. If the load throws, the flag stays
// unset and the next call tries again; the handle is stored only after the last symbol is
// resolved.
const Archive& lib() {
  static std::unique_ptr<platform::Library> handle;
  static Archive a;
  static std::once_flag once;
  std::call_once(once, [] {
    auto l = std::make_unique<platform::Library>(std::initializer_list<const char*>{"libarchive.so.13"},
                                                 "libarchive (install libarchive13)");
    l->resolve(a.read_new, "archive_read_new");
    l->resolve(a.support_gzip, "archive_read_support_filter_gzip");
    l->resolve(a.support_tar, "archive_read_support_format_tar");
    l->resolve(a.support_zip, "archive_read_support_format_zip");
    l->resolve(a.open_memory, "archive_read_open_memory");
    l->resolve(a.next_header, "archive_read_next_header");
    l->resolve(a.read_data, "archive_read_data");
    l->resolve(a.read_free, "archive_read_free");
    l->resolve(a.error_string, "archive_error_string");
    l->resolve(a.entry_pathname, "archive_entry_pathname");
    l->resolve(a.entry_filetype, "archive_entry_filetype");
    l->resolve(a.entry_size, "archive_entry_size");
    l->resolve(a.entry_size_is_set, "archive_entry_size_is_set");
    handle = std::move(l);
  });
  return a;
}

// The last element of a path, trailing slashes removed.
std::string_view lastElement(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // "dir/trevok/" gives "trevok", a path without a slash comes back whole, and one made only of
  // slashes gives an empty view.
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Reads from the last byte to the first, so the bytes 64 86 give 0x8664. The caller must have
// checked that at + n lies within b, and n may be at most 4 to fit the result. The cast stops
// bytes above 127 from being sign-extended.
uint32_t little(std::string_view b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The machine numbers of an architecture in the three formats; 0 where unknown.
struct Machine {
  const char* arch;
  uint32_t elf, pe, macho;
  bool wide;  // 64-bit
};
constexpr Machine kMachines[] = {
    {"amd64", 62, 0x8664, 0x01000007, true},
    {"arm64", 183, 0xAA64, 0x0100000C, true},
    {"386", 3, 0x14C, 7, false},
    {"arm", 40, 0x1C4, 12, false},
};

}  // namespace

// Extract reads the format from the suffix chosen here, and Client::Download looks the same name
// up in SHA256SUMS, so a change must suit both.
std::string ArchiveName(const std::string& version, const std::string& os, const std::string& arch) {
  return "trevok_" + version + "_" + os + "_" + arch + (os == "windows" ? ".zip" : ".tar.gz");
}

std::string ExecutableName(const std::string& os) { return os == "windows" ? "trevok.exe" : "trevok"; }

// An architecture missing from kMachines leaves m null: the format is still checked, but the
// machine number is not.
bool IsProgramFor(std::string_view b, const std::string& os, const std::string& arch) {
  const Machine* m = nullptr;
  for (const auto& k : kMachines) {
    if (arch == k.arch) m = &k;
  }
  if (os == "windows") {
    if (b.size() < 64 || !b.starts_with("MZ")) return false;
    size_t pe = little(b, 60, 4);
    // The size is at least 64 here, so the subtraction cannot wrap; it leaves room for four
    // signature bytes and two of machine number. In 100 bytes the header may start at 94 at the
    // latest. The explicit length 4 keeps the two NUL bytes in the comparison.
    if (pe > b.size() - 6 || b.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
    return !m || little(b, pe + 4, 2) == m->pe;
  }
  if (os == "darwin") {
    // With an unknown architecture the 64-bit magic number is expected.
    if (b.size() < 8 || little(b, 0, 4) != (m && !m->wide ? 0xFEEDFACEu : 0xFEEDFACFu)) return false;
    return !m || little(b, 4, 4) == m->macho;
  }
  // ELF: 64 bytes of header for a 64-bit image, 52 for a 32-bit one, little-endian here;
  // an executable or a position-independent one.
  if (b.size() < 52 || !b.starts_with("\177ELF") || b[5] != 1) return false;
  if (b[4] != 1 && b[4] != 2) return false;
  if (b[4] == 2 && b.size() < 64) return false;
  uint32_t type = little(b, 16, 2);
  if (type != 2 && type != 3) return false;
  // Machine and width must both agree: machine 62 in a 32-bit image is refused for amd64.
  return !m || (little(b, 18, 2) == m->elf && (b[4] == 2) == m->wide);
}

std::string Extract(const std::string& archiveName, std::string_view bytes, const std::string& exe,
                    const ExtractLimits& limits) {
  // The suffix alone decides the format, and an unknown one is refused before libarchive is
  // loaded.
  bool zip = archiveName.ends_with(".zip");
  if (!zip && !archiveName.ends_with(".tar.gz")) throw Error(archiveName + ": unknown archive format");

  const Archive& a = lib();
  // The reader is freed on each way out, exceptions included. It reads straight from bytes, which
  // must stay unchanged until then.
  std::unique_ptr<archive, decltype(a.read_free)> ar(a.read_new(), a.read_free);
  if (!ar) throw Error(archiveName + ": out of memory");
  auto fail = [&](archive* p) {
    return Error(archiveName + ": " + (a.error_string(p) ? a.error_string(p) : "read error"));
  };
  if (zip) {
    a.support_zip(ar.get());
  } else {
    a.support_gzip(ar.get());
    a.support_tar(ar.get());
  }
  if (a.open_memory(ar.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) throw fail(ar.get());

  uint64_t entries = 0, unpacked = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = a.next_header(ar.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // A warning still yields a usable entry and is let through; the more severe codes are lower
    // numbers and end the extraction.
    if (r < ARCHIVE_WARN) throw fail(ar.get());
    if (++entries > limits.entries) {
      throw Error(archiveName + ": more than " + std::to_string(limits.entries) + " entries");
    }
    // An entry passed over is unpacked all the same to reach the next one: its size counts
    // before that happens.
    la_int64_t declared = a.entry_size_is_set(entry) ? a.entry_size(entry) : 0;
    uint64_t size = declared > 0 ? static_cast<uint64_t>(declared) : 0;
    // unpacked never exceeds its limit, so this subtraction cannot wrap, whereas adding size first
    // could. With a limit of 400 and 300 used, a size of 101 is refused.
    if (size > limits.unpacked - unpacked) {
      throw Error(archiveName + ": larger than " + std::to_string(limits.unpacked) + " bytes unpacked");
    }
    unpacked += size;
    const char* path = a.entry_pathname(entry);
    // A directory or link that bears the right name is passed over, and the search goes on.
    if (!path || a.entry_filetype(entry) != AE_IFREG || lastElement(path) != exe) continue;

    const uint64_t limit = limits.executable;
    auto tooLarge = [&] { return Error(std::string(path) + ": larger than " + std::to_string(limit) + " bytes"); };
    // A declared size over the limit is refused before any data is read; the loop below counts the
    // real bytes too, since a size may not be declared.
    if (size > limit) throw tooLarge();
    std::string out;
    char buf[65536];
    for (;;) {
      la_ssize_t n = a.read_data(ar.get(), buf, sizeof buf);
      if (n < 0) throw fail(ar.get());
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
      if (out.size() > limit) throw tooLarge();
    }
    // The first match ends the walk, so later entries are neither read nor counted. An empty file
    // returns an empty string, which Client::Download rejects.
    return out;
  }
  throw Error(archiveName + " does not contain " + exe);
}

}  // namespace trevok::update
