// libcurl is loaded on first use instead of at program start: linking it pulls in some
// thirty shared libraries (TLS, HTTP/2, IDN, LDAP, Kerberos, ...), whose loading and
// relocation made every command several times slower to start, including the many that
// never send a request. Nothing else calls libcurl by name, so a stray direct call fails
// to link instead of loading it at start.
#include "client/curl_loader.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "base/error.h"

namespace trevok::client::curl {

namespace {

// A failure to reach the network at all: the transport class, so that it exits 2.
Error loadError(const std::string& text) { return Error::tagged(text, TransportError{}); }

template <class F>
void resolve(void* lib, F& fn, const char* name) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  if (!fn) throw loadError(std::string("cannot use libcurl: it lacks ") + name);
}

bool inRange(CURLoption option, int from, int to) { return option >= from && option < to; }

}  // namespace

CURLcode Api::setLong(CURL* h, CURLoption option, long value) const {
  if (!inRange(option, CURLOPTTYPE_LONG, CURLOPTTYPE_OBJECTPOINT)) return CURLE_BAD_FUNCTION_ARGUMENT;
  return easy_setopt(h, option, value);
}

CURLcode Api::setPointer(CURL* h, CURLoption option, const void* value) const {
  if (!inRange(option, CURLOPTTYPE_OBJECTPOINT, CURLOPTTYPE_FUNCTIONPOINT)) return CURLE_BAD_FUNCTION_ARGUMENT;
  return easy_setopt(h, option, value);
}

CURLcode Api::setOffset(CURL* h, CURLoption option, curl_off_t value) const {
  if (!inRange(option, CURLOPTTYPE_OFF_T, CURLOPTTYPE_BLOB)) return CURLE_BAD_FUNCTION_ARGUMENT;
  return easy_setopt(h, option, value);
}

bool Api::isFunctionOption(CURLoption option) { return inRange(option, CURLOPTTYPE_FUNCTIONPOINT, CURLOPTTYPE_OFF_T); }

CURLcode Api::getLong(CURL* h, CURLINFO info, long* out) const {
  if ((info & CURLINFO_TYPEMASK) != CURLINFO_LONG) return CURLE_BAD_FUNCTION_ARGUMENT;
  return easy_getinfo(h, info, out);
}

Api load(std::initializer_list<const char*> names) {
  void* lib = nullptr;
  std::string why;
  for (const char* name : names) {
    lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (lib) break;
    if (why.empty()) why = dlerror();
  }
  if (!lib) throw loadError("cannot load libcurl (install libcurl4): " + why);
  Api a{};
  try {
    resolve(lib, a.global_init, "curl_global_init");
    resolve(lib, a.easy_init, "curl_easy_init");
    resolve(lib, a.easy_setopt, "curl_easy_setopt");
    resolve(lib, a.easy_getinfo, "curl_easy_getinfo");
    resolve(lib, a.easy_cleanup, "curl_easy_cleanup");
    resolve(lib, a.easy_reset, "curl_easy_reset");
    resolve(lib, a.easy_strerror, "curl_easy_strerror");
    resolve(lib, a.multi_init, "curl_multi_init");
    resolve(lib, a.multi_add_handle, "curl_multi_add_handle");
    resolve(lib, a.multi_remove_handle, "curl_multi_remove_handle");
    resolve(lib, a.multi_perform, "curl_multi_perform");
    resolve(lib, a.multi_poll, "curl_multi_poll");
    resolve(lib, a.multi_info_read, "curl_multi_info_read");
    resolve(lib, a.multi_cleanup, "curl_multi_cleanup");
    resolve(lib, a.multi_strerror, "curl_multi_strerror");
    resolve(lib, a.slist_append, "curl_slist_append");
    resolve(lib, a.slist_free_all, "curl_slist_free_all");
  } catch (...) {
    dlclose(lib);
    throw;
  }
  return a;  // the library stays loaded for the rest of the process
}

const Api& api() {
  static Api a;
  static std::once_flag once;
  // A failure leaves the flag unset: the next request tries again and fails the same way.
  std::call_once(once, [] {
    Api loaded = load({"libcurl.so.4", "libcurl-gnutls.so.4"});
    // The global start-up loads the TLS library; it runs here, with the first exchange.
    CURLcode code = loaded.global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw loadError(std::string("initialise libcurl: ") + loaded.easy_strerror(code));
    a = loaded;
  });
  return a;
}

}  // namespace trevok::client::curl
