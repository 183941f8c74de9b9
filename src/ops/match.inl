// Template definition of match (included by session.h).
#pragma once

namespace trevok::ops {

template <class T>
T match(const std::string& kind, const std::string& reference, const std::vector<T>& items,
        const std::function<std::string(const T&)>& key, const std::function<std::string(const T&)>& label,
        const std::function<bool(const T&, const std::string&)>& extra) {
  const std::string ref = trim(reference);
  if (ref.empty()) throw Error::notFound(kind, "");
  for (const auto& item : items) {
    if (key(item) == ref) return item;
  }
  const std::string lowered = lower(ref);
  std::vector<const T*> found;
  for (const auto& item : items) {
    bool prefix = ref.size() >= 4 && lower(key(item)).starts_with(lowered);
    if (prefix || (extra && extra(item, ref))) found.push_back(&item);
  }
  if (found.size() == 1) return *found[0];
  if (found.empty()) throw Error::notFound(kind, ref);
  std::vector<std::string> labels;
  labels.reserve(found.size());
  for (const T* item : found) labels.push_back(label(*item));
  throw Error::ambiguous(kind, ref, std::move(labels));
}

}  // namespace trevok::ops
