// Shared libraries opened on first use. Linking them at build time would load them (and
// what they pull in) at every start, including for the commands that never need them.
#pragma once

#include <initializer_list>
#include <string>

namespace trevok::platform {

class Library {
 public:
  // Opens the first of the names that loads; throws Error naming what is missing
  // ("cannot load libarchive (install libarchive13): ...").
  Library(std::initializer_list<const char*> names, const std::string& what);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of a symbol; throws Error when the library lacks it.
  void* address(const char* name) const;

  template <class F>
  void resolve(F& fn, const char* name) const {
    fn = reinterpret_cast<F>(address(name));
  }

 private:
  void* handle_ = nullptr;
  std::string what_;
};

}  // namespace trevok::platform
