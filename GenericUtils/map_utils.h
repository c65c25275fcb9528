#pragma once

#include <map>
#include <set>

namespace map_utils {

// A copy of the value mapped to `key`, or a copy of `default_value` when the map lacks the key.
// Never inserts into the map. Key and default are not deduced, so a literal fallback text works.
template <typename K, typename V>
V FindWithDefault(const typename std::map<K, V>::key_type& key, const std::map<K, V>& input,
                  const typename std::map<K, V>::mapped_type& default_value) {
  const auto itr = input.find(key);
  if (itr == input.end()) return default_value;
  return itr->second;
}

// The ordered set of the map's keys.
template <typename K, typename V>
std::set<K> Keys(const std::map<K, V>& input) {
  std::set<K> keys;
  for (const auto& entry : input) keys.insert(keys.end(), entry.first);
  return keys;
}

}  // namespace map_utils
