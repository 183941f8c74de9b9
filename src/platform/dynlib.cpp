/*
 * Opens a shared library under the first name that loads and looks up symbols in it, reporting
 * failure as an Error.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include "base/error.h"

namespace trevok::platform {

Library::Library(std::initializer_list<const char*> names, const std::string& what) : what_(what) {
  std::string reason;
  for (const char* name : names) {
    handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_) return;
    // Only the first name's failure is kept for the message, even when later names fail too.
    if (reason.empty()) {
      const char* e = ::dlerror();
      reason = e ? e : name;
    }
  }
  throw Error("cannot load " + what + ": " + reason);
}

void* Library::address(const char* name) const {
  void* p = ::dlsym(handle_, name);
  if (!p) throw Error(what_ + " lacks " + name);
  return p;
}

}  // namespace trevok::platform
