/*
 * Builds and throws the decoder's errors, so none of these helpers returns and the decoding code
 * needs no branch after calling them.
 */
#include "ops/input.h"

#include "base/error.h"
#include "base/quote.h"

namespace trevok::ops::input {

void mismatch(const char* key, const char* want, const char* got) {
  throw Error("key " + quote(key) + ": want " + want + ", got " + got);
}

void missing(const char* key) { throw Error("key " + quote(key) + " is required"); }

void notAnObject(const Json& got) { throw Error(std::string("want an object, got ") + got.type_name()); }

}  // namespace trevok::ops::input
