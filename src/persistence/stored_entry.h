#pragma once

#include <climits>
#include <string>

namespace kivra {

// How an entry's value is written through the typed layer.
enum class StoredType {
    Integer,  // decimal text
    Boolean,  // the integers 1 and 0
    Text,
};

// Which key an entry lives under (the two keys that the storage key derivation installs).
enum class StoredUnder { BootstrapKey, InstallationKey };

// One stored entry as its owner declares it: its plain name, its type, its key and, for the
// profile's entries, the value a first start writes.
struct StoredEntry {
    std::string name;
    StoredType type;
    StoredUnder under = StoredUnder::InstallationKey;
    int first_start_default = 0;
};

// `value` + `amount`, held at the 32-bit limits instead of wrapping round: the counters and the
// coin balance the game adds to saturate.
constexpr int SaturatingAdd(int value, int amount) {
    if (amount > 0 && value > INT_MAX - amount) return INT_MAX;
    if (amount < 0 && value < INT_MIN - amount) return INT_MIN;
    return value + amount;
}

}  // namespace kivra
