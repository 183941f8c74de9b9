// libcurl is loaded on first use instead of at program start: linking it pulls in some
// thirty shared libraries (TLS, HTTP/2, IDN, LDAP, Kerberos, ...), whose loading and
// relocation made every command several times slower to start, including the many that
// never send a request. The functions below have libcurl's own names and signatures, so
// the transport is written against the ordinary API; each forwards to the symbol resolved
// from libcurl.so.4 when the first of them is called.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct Api {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
  const char* (*multi_strerror)(CURLMcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

template <class F>
void resolve(void* lib, F& fn, const char* name) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  if (!fn) {
    std::fprintf(stderr, "trevok: libcurl lacks %s\n", name);
    std::abort();
  }
}

const Api& api() {
  static Api a;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen("libcurl-gnutls.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      // Nothing can be sent without it; say so plainly instead of failing later.
      std::fprintf(stderr, "trevok: cannot load libcurl (install libcurl4): %s\n", dlerror());
      std::exit(2);
    }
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
  });
  return a;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return api().global_init(flags); }
CURL* curl_easy_init(void) { return api().easy_init(); }

// Every option takes exactly one argument whose type follows from the option's number.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = api().easy_setopt(handle, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = api().easy_setopt(handle, option, va_arg(ap, void*));  // objects and functions
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = api().easy_setopt(handle, option, va_arg(ap, curl_off_t));
  } else {
    rc = api().easy_setopt(handle, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

// Every query takes one pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return api().easy_getinfo(handle, info, out);
}

void curl_easy_cleanup(CURL* handle) { api().easy_cleanup(handle); }
void curl_easy_reset(CURL* handle) { api().easy_reset(handle); }
const char* curl_easy_strerror(CURLcode code) { return api().easy_strerror(code); }
CURLM* curl_multi_init(void) { return api().multi_init(); }
CURLMcode curl_multi_add_handle(CURLM* m, CURL* e) { return api().multi_add_handle(m, e); }
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* e) { return api().multi_remove_handle(m, e); }
CURLMcode curl_multi_perform(CURLM* m, int* running) { return api().multi_perform(m, running); }
CURLMcode curl_multi_poll(CURLM* m, curl_waitfd extra[], unsigned int n, int timeout, int* ret) {
  return api().multi_poll(m, extra, n, timeout, ret);
}
CURLMsg* curl_multi_info_read(CURLM* m, int* left) { return api().multi_info_read(m, left); }
CURLMcode curl_multi_cleanup(CURLM* m) { return api().multi_cleanup(m); }
const char* curl_multi_strerror(CURLMcode code) { return api().multi_strerror(code); }
curl_slist* curl_slist_append(curl_slist* list, const char* s) { return api().slist_append(list, s); }
void curl_slist_free_all(curl_slist* list) { api().slist_free_all(list); }

}  // extern "C"
