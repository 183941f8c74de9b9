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
};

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
    handle = std::move(l);
  });
  return a;
}

// The last element of a path, trailing slashes removed.
std::string_view lastElement(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ArchiveName(const std::string& version, const std::string& os, const std::string& arch) {
  return "trevok_" + version + "_" + os + "_" + arch + (os == "windows" ? ".zip" : ".tar.gz");
}

std::string ExecutableName(const std::string& os) { return os == "windows" ? "trevok.exe" : "trevok"; }

std::string Extract(const std::string& archiveName, std::string_view bytes, const std::string& exe, uint64_t limit) {
  bool zip = archiveName.ends_with(".zip");
  if (!zip && !archiveName.ends_with(".tar.gz")) throw Error(archiveName + ": unknown archive format");

  const Archive& a = lib();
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

  for (;;) {
    archive_entry* entry = nullptr;
    int r = a.next_header(ar.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw fail(ar.get());
    const char* path = a.entry_pathname(entry);
    if (!path || a.entry_filetype(entry) != AE_IFREG || lastElement(path) != exe) continue;

    std::string out;
    char buf[65536];
    for (;;) {
      la_ssize_t n = a.read_data(ar.get(), buf, sizeof buf);
      if (n < 0) throw fail(ar.get());
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
      if (out.size() > limit) throw Error(std::string(path) + ": larger than " + std::to_string(limit) + " bytes");
    }
    return out;
  }
  throw Error(archiveName + " does not contain " + exe);
}

}  // namespace trevok::update
