#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "base/buildinfo.h"
#include "base/error.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "update/archive.h"
#include "update/archives.h"
#include "update/feed.h"
#include "update/install.h"
#include "update/version.h"

namespace trevok::update {
namespace {

namespace fs = std::filesystem;

TEST(Version, Valid) {
  for (const char* v : {"v1.2.3", "v1.2.3-rc.1", "v10.0.0-alpha-2", "v1.2.3+", "v0.0.0", "v1.2.3-01"}) {
    EXPECT_TRUE(Valid(v)) << v;
  }
  for (const char* v : {"1.2.3", "v1.2", "v01.2.3", "v1.2.3-", "v1.2.3+build.5", "v1.2.3.4", "v1..3", "v1.2.3-a..b",
                        "v1.2.3-a_b", "v18446744073709551616.0.0", "", "v"}) {
    EXPECT_FALSE(Valid(v)) << v;
  }
  EXPECT_TRUE(Valid("v18446744073709551615.0.0"));
}

TEST(Version, Compare) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"v1.2.3", "v1.2.3-rc.1", 1},
      {"v1.2.3-rc.2", "v1.2.3-rc.10", -1},
      {"v1.2.3-rc.1", "v1.2.3-rc.1.x", -1},
      {"v1.2.3-1", "v1.2.3-alpha", -1},
      {"v1.2.3+a", "v1.2.3+b", 0},
      {"banana", "v0.0.1", -1},
      {"v0.0.1", "banana", 1},
      {"apple", "banana", -1},
      {"v1.10.0", "v1.9.9", 1},
      {"v2.0.0", "v10.0.0", -1},
      {"v1.2.3-rc.01", "v1.2.3-rc.1", 0},
      {"v1.2.3", "v1.2.3", 0},
      {"v1.2.3-beta", "v1.2.3-alpha", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(Compare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

using testing::makeArchive;
using testing::program;

TEST(Archive, Names) {
  EXPECT_EQ(ArchiveName("v1.2.3", "windows", "amd64"), "trevok_v1.2.3_windows_amd64.zip");
  EXPECT_EQ(ArchiveName("v1.2.3", "linux", "arm64"), "trevok_v1.2.3_linux_arm64.tar.gz");
  EXPECT_EQ(ExecutableName("windows"), "trevok.exe");
  EXPECT_EQ(ExecutableName("linux"), "trevok");
}

TEST(Archive, ExtractFindsTheExecutableAtAnyDepth) {
  std::string zip = makeArchive(true, {{"trevok.exe/", ""}, {"README", "r"}, {"dist/bin/trevok.exe", "EXE"}});
  EXPECT_EQ(Extract("a.zip", zip, "trevok.exe"), "EXE");
  std::string tgz = makeArchive(false, {{"trevok_v1/", ""}, {"trevok_v1/trevok", "ELF"}, {"trevok", "second"}});
  EXPECT_EQ(Extract("a.tar.gz", tgz, "trevok"), "ELF");
}

TEST(Archive, ExtractErrors) {
  std::string tgz = makeArchive(false, {{"bin/other", "x"}});
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.text();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { Extract("a.tar.gz", tgz, "trevok"); }), "a.tar.gz does not contain trevok");
  EXPECT_EQ(message([&] { Extract("a.rar", tgz, "trevok"); }), "a.rar: unknown archive format");
  EXPECT_EQ(message([&] { Extract("a.tar.gz", "not gzip at all", "trevok"); }).rfind("a.tar.gz: ", 0), 0u);
  std::string big = makeArchive(false, {{"trevok", std::string(11, 'x')}});
  EXPECT_EQ(Extract("a.tar.gz", big, "trevok", {.executable = 11}), std::string(11, 'x'));
  EXPECT_EQ(message([&] { Extract("a.tar.gz", big, "trevok", {.executable = 10}); }), "trevok: larger than 10 bytes");
}

// A tar.gz whose first entry says it holds 8 GiB less a byte: the archive ends right after
// that header, so only a reader that passes over the entry finds out.
std::string declaresEightGiB() {
  std::string h(512, '\0');
  auto put = [&](size_t at, std::string_view v) { h.replace(at, v.size(), v); };
  put(0, "zeros");
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  put(124, "77777777777");  // octal
  put(136, "00000000000");
  put(156, "0");
  put(257, std::string_view("ustar\00000", 8));  // the magic, its NUL and version "00"
  put(148, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  put(148, std::string_view(field, 7));
  archive* a = archive_write_new();
  archive_write_set_format_raw(a);
  archive_write_add_filter_gzip(a);
  std::vector<char> buf(1 << 16);
  size_t used = 0;
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  archive_entry* e = archive_entry_new();
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_size(e, static_cast<la_int64_t>(h.size()));
  archive_write_header(a, e);
  archive_write_data(a, h.data(), h.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

// What is unpacked to reach the executable is bounded too, before it is unpacked.
TEST(Archive, ExtractBoundsEntriesAndTheUnpackedSize) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 4; ++i) many.emplace_back("f" + std::to_string(i), "x");
  many.emplace_back("trevok", "ELF");
  struct Case {
    std::string name, archive;
    ExtractLimits limits;
    std::string error;
  } cases[] = {
      {"more entries than allowed", makeArchive(false, many), {.entries = 4}, "a.tar.gz: more than 4 entries"},
      {"as many entries as allowed", makeArchive(false, many), {.entries = 5}, ""},
      {"zeros before the executable",
       makeArchive(false, {{"pad", std::string(2 << 20, '\0')}, {"trevok", "ELF"}}),
       {.unpacked = 1 << 20},
       "a.tar.gz: larger than 1048576 bytes unpacked"},
      {"8 GiB declared before the executable",
       declaresEightGiB(),
       {},
       "a.tar.gz: larger than 419430400 bytes unpacked"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = Extract("a.tar.gz", c.archive, "trevok", c.limits);
    } catch (const Error& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.error.empty() ? "ELF" : c.error) << c.name;
  }
}

std::string peImage(uint16_t machine) {
  std::string b(128, '\0');
  b.replace(0, 2, "MZ");
  b[60] = 64;  // where the PE header starts
  b.replace(64, 4, std::string_view("PE\0\0", 4));
  b[68] = static_cast<char>(machine & 0xFF);
  b[69] = static_cast<char>(machine >> 8);
  return b;
}

std::string machOImage(uint32_t cpu) {
  std::string b = "\xCF\xFA\xED\xFE";  // 64-bit, little-endian
  for (int i = 0; i < 4; ++i) b += static_cast<char>((cpu >> (8 * i)) & 0xFF);
  return b + std::string(24, '\0');
}

TEST(Archive, ProgramsAreKnownByTheirHeader) {
  const std::string arch = buildinfo::Arch();
  const std::string other = arch == "arm64" ? "amd64" : "arm64";
  std::string object = program("x");
  object[16] = 1;  // an object file, not a program
  struct Case {
    std::string name, bytes, os, arch;
    bool program;
  } cases[] = {
      {"this test program", program("x"), "linux", arch, true},
      {"this test program, for another machine", program("x"), "linux", other, false},
      {"an object file", object, "linux", arch, false},
      {"a cut header", program("").substr(0, 40), "linux", arch, false},
      {"a script", "#!/bin/sh\n" + std::string(100, '#'), "linux", arch, false},
      {"nothing", "", "linux", arch, false},
      {"a Windows program", peImage(0x8664), "windows", "amd64", true},
      {"a Windows program for another machine", peImage(0x8664), "windows", "arm64", false},
      {"a Windows program on Linux", peImage(0x8664), "linux", "amd64", false},
      {"an ELF image on Windows", program("x"), "windows", arch, false},
      {"a macOS program", machOImage(0x0100000C), "darwin", "arm64", true},
      {"a macOS program for another machine", machOImage(0x0100000C), "darwin", "amd64", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProgramFor(c.bytes, c.os, c.arch), c.program) << c.name;
}

TEST(Sums, Lookup) {
  std::string d1(64, 'A'), d2(64, 'b');
  std::string sums = d1 + "  trevok_v1_linux_amd64.tar.gz\n" + "x y z trevok_v1_windows_amd64.zip\n" + "abc  short\n" +
                     d2 + " *trevok_v1_windows_amd64.zip\r\n";
  EXPECT_EQ(lookupSum(sums, "trevok_v1_linux_amd64.tar.gz"), std::string(64, 'a'));
  EXPECT_EQ(lookupSum(sums, "trevok_v1_windows_amd64.zip"), d2);
  EXPECT_EQ(lookupSum(sums, "short"), "");
  // Taken in lower case whatever it holds; it then matches no computed digest.
  EXPECT_EQ(lookupSum(std::string(63, 'A') + "Z  odd\n", "odd"), std::string(63, 'a') + "z");
  EXPECT_EQ(lookupSum(sums, "missing"), "");
}

TEST(Sha256, KnownDigest) {
  EXPECT_EQ(platform::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(platform::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A feed served from a map of address -> answer.
struct FakeFeed {
  std::map<std::string, Fetched> answers;
  std::vector<std::string> asked;
  Client client() {
    Client c;
    c.Base = "https://feed.test/t//";
    c.Fetch = [this](const Ctx&, const FetchRequest& req) {
      const std::string& url = req.url;
      uint64_t limit = req.limit;
      asked.push_back(url);
      auto it = answers.find(url);
      if (it == answers.end()) return Fetched{404, ""};
      if (it->second.body.size() > limit) throw Error(url + ": larger than " + std::to_string(limit) + " bytes");
      return it->second;
    };
    return c;
  }
};

std::string errorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.text();
  }
  return "no error";
}

TEST(Feed, ReleaseDocuments) {
  FakeFeed feed;
  feed.answers["https://feed.test/t/latest.json"] = {200, R"({"version":"v1.4.0","api_level":2})"};
  feed.answers["https://feed.test/t/v1.3.0/release.json"] = {200, R"({"version":"v1.3.1","api_level":1})"};
  feed.answers["https://feed.test/t/v1.2.0/release.json"] = {503, "busy"};
  Client c = feed.client();
  Ctx ctx = Context::background();
  Release r = c.Latest(ctx);
  EXPECT_EQ(r.version, "v1.4.0");
  EXPECT_EQ(r.apiLevel, 2);
  EXPECT_EQ(errorText([&] { c.ReleaseOf(ctx, "v1.3.0"); }),
            "read https://feed.test/t/v1.3.0/release.json: unexpected version \"v1.3.1\"");
  EXPECT_EQ(errorText([&] { c.ReleaseOf(ctx, "v9.0.0"); }),
            "v9.0.0: GET https://feed.test/t/v9.0.0/release.json: release not found");
  EXPECT_EQ(errorText([&] { c.ReleaseOf(ctx, "v1.2.0"); }),
            "GET https://feed.test/t/v1.2.0/release.json: 503 Service Unavailable");
  EXPECT_EQ(errorText([&] { c.ReleaseOf(ctx, "1.2.0"); }), "\"1.2.0\" is not a release version like v1.2.3");
  EXPECT_EQ(feed.asked.size(), 4u);  // the invalid version asked nothing
}

TEST(Feed, DownloadVerifiesTheChecksum) {
  FakeFeed feed;
  std::string archive = makeArchive(false, {{"trevok", program("NEW BINARY")}});
  std::string name = "trevok_v1.4.0_linux_amd64.tar.gz";
  std::string upper = platform::sha256Hex(archive);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  feed.answers["https://feed.test/t/v1.4.0/SHA256SUMS"] = {200, upper + "  " + name + "\n"};
  feed.answers["https://feed.test/t/v1.4.0/" + name] = {200, archive};
  Client c = feed.client();
  Ctx ctx = Context::background();
  EXPECT_EQ(c.Download(ctx, "v1.4.0", "linux", "amd64"), program("NEW BINARY"));
  EXPECT_EQ(errorText([&] { c.Download(ctx, "v1.4.0", "darwin", "arm64"); }), "v1.4.0 has no build for darwin/arm64");

  feed.answers["https://feed.test/t/v1.4.0/" + name].body[20] ^= 1;
  EXPECT_EQ(errorText([&] { c.Download(ctx, "v1.4.0", "linux", "amd64"); }),
            name + ": checksum mismatch; the download is damaged or was tampered with");
}

// An archive whose executable cannot run here installs nothing.
TEST(Feed, DownloadRefusesWhatCannotRunHere) {
  const std::string name = "trevok_v1.4.0_linux_" + std::string(buildinfo::Arch()) + ".tar.gz";
  struct Case {
    std::string content, error;
  } cases[] = {
      {"", name + ": trevok is empty"},
      {"#!/bin/sh\necho installed\n", name + ": trevok is not a program for linux/" + buildinfo::Arch()},
  };
  for (const auto& c : cases) {
    FakeFeed feed;
    std::string archive = makeArchive(false, {{"trevok", c.content}});
    feed.answers["https://feed.test/t/v1.4.0/SHA256SUMS"] = {200, platform::sha256Hex(archive) + "  " + name + "\n"};
    feed.answers["https://feed.test/t/v1.4.0/" + name] = {200, archive};
    Client client = feed.client();
    EXPECT_EQ(errorText([&] { client.Download(Context::background(), "v1.4.0", "linux", buildinfo::Arch()); }),
              c.error);
  }
}

// A user name and password in the feed's address reach the feed, never a message.
TEST(Feed, MessagesLeaveOutTheUserInformationOfTheAddress) {
  FakeFeed feed;
  feed.answers["https://ann:secret@feed.test/t/latest.json"] = {503, "busy"};
  feed.answers["https://ann:secret@feed.test/t/v1.3.0/release.json"] = {200, R"({"version":"v1.3.1"})"};
  feed.answers["https://ann:secret@feed.test/t/v1.2.0/release.json"] = {200, "not json"};
  Client c = feed.client();
  c.Base = "https://ann:secret@feed.test/t";
  Ctx ctx = Context::background();
  struct Case {
    std::function<void()> call;
    std::string error;
  } cases[] = {
      {[&] { c.Latest(ctx); }, "GET https://feed.test/t/latest.json: 503 Service Unavailable"},
      {[&] { c.ReleaseOf(ctx, "v1.3.0"); },
       "read https://feed.test/t/v1.3.0/release.json: unexpected version \"v1.3.1\""},
      {[&] { c.ReleaseOf(ctx, "v9.0.0"); }, "v9.0.0: GET https://feed.test/t/v9.0.0/release.json: release not found"},
      {[&] { c.ReleaseOf(ctx, "v1.2.0"); }, "read https://feed.test/t/v1.2.0/release.json: "},
      {[&] { c.Download(ctx, "v1.2.0", "linux", "amd64"); },
       "GET https://feed.test/t/v1.2.0/SHA256SUMS: release not found"},
  };
  for (const auto& k : cases) {
    std::string got = errorText(k.call);
    EXPECT_EQ(got.substr(0, k.error.size()), k.error);
    EXPECT_EQ(got.find("secret"), std::string::npos) << got;
  }
  EXPECT_EQ(feed.asked.front(), "https://ann:secret@feed.test/t/latest.json");
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("trevok-update-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<uintptr_t>(this)));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Install, ReplaceKeepsTheOldExecutableBeside) {
  TempDir dir;
  fs::path exe = dir.path / "trevok";
  platform::writeFile(exe.string(), "OLD", 0640);
  platform::writeFile((dir.path / "trevok.old").string(), "OLDER", 0640);
  Replace(exe.string(), "NEW");
  EXPECT_EQ(slurp(exe), "NEW");
  EXPECT_EQ(slurp(dir.path / "trevok.old"), "OLD");
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0740u);
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // no temporary file left
  CleanupOld(exe.string());
  EXPECT_FALSE(fs::exists(dir.path / "trevok.old"));
}

TEST(Install, ReplaceOfAMissingFileFailsWithoutLeftovers) {
  TempDir dir;
  EXPECT_NE(errorText([&] { Replace((dir.path / "absent").string(), "NEW"); }), "no error");
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(State, RoundTripAndDamage) {
  TempDir dir;
  std::string path = (dir.path / "sub" / "update-check.json").string();
  EXPECT_EQ(LoadState(path).checkedAt.time_since_epoch().count(), 0);

  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1797364800)) + std::chrono::milliseconds(250);
  SaveState(path, {t, "v1.4.0"});
  EXPECT_EQ(slurp(path), "{\"checked_at\":\"2026-12-15T20:00:00.25Z\",\"latest\":\"v1.4.0\"}\n");
  State st = LoadState(path);
  EXPECT_EQ(st.checkedAt, t);
  EXPECT_EQ(st.latest, "v1.4.0");
  struct stat sb {};
  ASSERT_EQ(::stat((dir.path / "sub").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0700u);

  for (const char* bad : {"{\"checked_at\":", "[]", "{\"checked_at\":\"yesterday\"}", "{\"checked_at\":5}"}) {
    platform::writeFile(path, bad, 0600);
    st = LoadState(path);
    EXPECT_EQ(st.checkedAt.time_since_epoch().count(), 0) << bad;
    EXPECT_EQ(st.latest, "") << bad;
  }
}

TEST(State, TimesWithOffsets) {
  std::chrono::system_clock::time_point a, b;
  ASSERT_TRUE(parseTime("2026-12-15T21:00:00.5+01:00", a));
  ASSERT_TRUE(parseTime("2026-12-15T20:00:00.500Z", b));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(parseTime("2026-12-15 20:00:00Z", a));
  EXPECT_FALSE(parseTime("2026-12-15T20:00:00", a));
}

}  // namespace
}  // namespace trevok::update
