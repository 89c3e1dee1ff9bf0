#pragma once
// Kept keys without the JSON library, so records can carry them cheaply.
#include <string>
#include <vector>

namespace platform::json {

// Keys of an object that this version does not know, kept so a rewrite gives
// them back where they stood: each after the known key that preceded it.
struct KeptKey {
  std::string after;  // "" for the start of the object
  std::string key;
  std::string value;  // compact JSON text
  bool operator==(const KeptKey&) const = default;
};
using KeptKeys = std::vector<KeptKey>;

}  // namespace platform::json
