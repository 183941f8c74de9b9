/*
 * Hashes bytes through two libcrypto functions, looked up at run time on the first call and shared
 * by later ones, then spells the digest in hexadecimal.
 */
#include "platform/sha256.h"

#include <memory>
#include <mutex>

#include "base/error.h"
#include "platform/dynlib.h"

namespace trevok::platform {

namespace {

// Only the one-shot digest is needed; the types stay opaque.
struct Crypto {
  const void* (*sha256)() = nullptr;
  int (*digest)(const void* data, size_t count, unsigned char* md, unsigned int* size, const void* type,
                void* engine) = nullptr;
};

const Crypto& crypto() {
  static std::unique_ptr<Library> lib;
  static Crypto c;
  static std::once_flag once;
  std::call_once(once, [] {
    auto l = std::make_unique<Library>(std::initializer_list<const char*>{"libcrypto.so.3", "libcrypto.so"},
                                       "libcrypto (install libssl3)");
    l->resolve(c.sha256, "EVP_sha256");
    l->resolve(c.digest, "EVP_Digest");
    // Kept only after both lookups succeed; an exception before this leaves the flag unset, so the
    // next call tries again.
    lib = std::move(l);
  });
  return c;
}

}  // namespace

std::string sha256Hex(std::string_view data) {
  const Crypto& c = crypto();
  unsigned char md[32];
  unsigned int size = 0;
  // A digest of any size but 32 bytes is an error too.
  if (c.digest(data.data(), data.size(), md, &size, c.sha256(), nullptr) != 1 || size != sizeof md) {
    throw Error("sha-256: digest failed");
  }
  static const char hex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < sizeof md; i++) {
    // High half first: byte 0x3f gives 3 then 15, written as "3f".
    out[2 * i] = hex[md[i] >> 4];
    out[2 * i + 1] = hex[md[i] & 15];
  }
  return out;
}

}  // namespace trevok::platform
