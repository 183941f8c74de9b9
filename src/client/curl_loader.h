// libcurl's functions, resolved from the shared library on first use (see curl_loader.cpp
// for why it is not linked). Internal to the client library: the HTTP exchange (http.h)
// is the only caller.
#pragma once

#include <curl/curl.h>

#include <initializer_list>

namespace trevok::client::curl {

// The loaded functions. curl_easy_setopt and curl_easy_getinfo take one argument whose
// type follows from the option; the typed members below pass it as libcurl reads it.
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

  // An option of the wrong kind for the member is refused (CURLE_BAD_FUNCTION_ARGUMENT)
  // instead of handing libcurl an argument it would read as another type.
  CURLcode setLong(CURL* h, CURLoption option, long value) const;
  CURLcode setPointer(CURL* h, CURLoption option, const void* value) const;  // strings, lists, data
  CURLcode setOffset(CURL* h, CURLoption option, curl_off_t value) const;
  template <class R, class... A>
  CURLcode setFunction(CURL* h, CURLoption option, R (*fn)(A...)) const {
    if (!isFunctionOption(option)) return CURLE_BAD_FUNCTION_ARGUMENT;
    return easy_setopt(h, option, fn);
  }
  CURLcode getLong(CURL* h, CURLINFO info, long* out) const;

 private:
  static bool isFunctionOption(CURLoption option);
};

// The table, loaded on the first call (libcurl's global start-up included). A library
// that cannot be loaded, or lacks a function, is an Error of class TransportError.
const Api& api();

// Loads the first of the named libraries that opens, without the global start-up. Used
// by api(); tests use it to see a load failure.
Api load(std::initializer_list<const char*> names);

}  // namespace trevok::client::curl
